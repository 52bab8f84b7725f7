#include "tools/tarvex/package_report.h"

#include <cstdio>

#include "inspect/package_inspection.h"
#include "tools/tarvex/input_files.h"
#include "tools/tarvex/inspection_output.h"
#include "package/package_file.h"
#include "platform/files.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {
namespace {

constexpr std::size_t kReservedAt = 540;
constexpr std::size_t kDigestLength = 39;  // "xxh128:" and 32 hex digits

// The digest in the record at the end of a package just written (nothing
// follows its record yet); empty when it holds none.
std::string StoredDigest(platform::File& file, std::uint64_t length) {
    if (length < kPackageFilePropertySize) return {};
    char reserved[kDigestLength + 1] = {};
    file.Seek(length - kPackageFilePropertySize + kReservedAt);
    if (file.Read(reserved, sizeof reserved) != sizeof reserved) return {};
    const std::string text(reserved, kDigestLength);
    const bool digest = text.rfind("xxh128:", 0) == 0 && reserved[kDigestLength] == '\0' &&
                        text.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
    return digest ? text : std::string();
}

}  // namespace

void ReportPackage(const std::string& package, TargetSystem system, bool json) {
    std::uint64_t length = 0;
    std::string digest;
    if (platform::Result<platform::File> file = OpenInputFile(package, "package")) {
        // What cannot be read is left out of the report: the package is
        // written already.
        const platform::Status read = platform::Guard([&] {
            length = file->Length();
            digest = StoredDigest(*file, length);
        });
        static_cast<void>(read);
    }
    if (json) {
        std::printf("{\"package\":%s,\"size\":%llu,\"system\":\"%s\",\"digest\":%s}\n", JsonString(package).c_str(),
                    static_cast<unsigned long long>(length), TargetSystemName(system),
                    digest.empty() ? "null" : JsonString(digest).c_str());
    } else {
        std::printf("wrote %s (%llu bytes, for %s, digest %s)\n", OneLine(package).c_str(),
                    static_cast<unsigned long long>(length), TargetSystemName(system),
                    digest.empty() ? "none" : digest.c_str());
    }
    std::fflush(stdout);
}

}  // namespace tarvex
