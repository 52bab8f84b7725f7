// TarvexInspect: tells a release engineer what a package holds, checks it,
// and copies its payload out without running anything.
//
//   TarvexInspect [--json] PACKAGE        the findings, as text or one JSON object
//   TarvexInspect --verify PACKAGE        checks only; the exit code says the result
//   TarvexInspect --extract FILE PACKAGE  writes the payload to FILE
//
// Exit codes: 0 a sound package, 1 a damaged or record-less file (the reason
// on standard error, one line), 2 a usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/package_inspection.h"
#include "package/package_file.h"
#include "platform/startup.h"

namespace {

constexpr int kSound = 0;
constexpr int kDamaged = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: TarvexInspect [--json | --verify | --extract FILE] PACKAGE";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "TarvexInspect: %s (%s)\n", why.c_str(), kUsageText);
    return kUsage;
}

// One line on standard error: the package and why it is not sound.
int Damaged(const std::string& package, const std::string& why) {
    std::string line = why;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "TarvexInspect: %s: %s\n", package.c_str(), line.c_str());
    return kDamaged;
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareProcess();
    bool json = false;
    bool verify = false;
    bool extract = false;
    std::string extractPath;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::printf("%s\n", kUsageText);
            return kSound;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--verify") {
            verify = true;
        } else if (argument == "--extract") {
            if (i + 1 >= argc) return UsageError("--extract needs a FILE");
            extract = true;
            extractPath = argv[++i];
        } else {
            return UsageError("unknown option " + argument);
        }
    }
    if (operands.size() != 1) {
        return UsageError(operands.empty() ? "no PACKAGE given" : "more than one PACKAGE given");
    }
    if (static_cast<int>(json) + static_cast<int>(verify) + static_cast<int>(extract) > 1) {
        return UsageError("--json, --verify and --extract go alone");
    }
    if (extract && extractPath.empty()) return UsageError("--extract needs a FILE");
    const std::string& package = operands[0];

    const PackageInspection inspection = InspectPackage(package);
    if (json) {
        std::fputs(FormatInspectionJson(inspection).c_str(), stdout);
    } else if (!verify && !extract) {
        std::fputs(FormatInspectionText(inspection).c_str(), stdout);
    }
    std::fflush(stdout);
    if (!inspection.Sound()) return Damaged(package, inspection.problem);

    if (extract) {
        // The launcher's own reader, digest check included; nothing is run.
        ErrorText errorText;
        if (!CPackageFile::UnPackageFile(errorText, extractPath, package)) {
            return Damaged(package, errorText.empty() ? "the payload could not be written to " + extractPath
                                                      : errorText.Message());
        }
    }
    return kSound;
}
