// Runs one reader operation on a file, for bench/run to time:
//   tarvex_bench_tool scan PACKAGE        the backward trailer search
//   tarvex_bench_tool extract PACKAGE OUT copy the payload out
//   tarvex_bench_tool stage PACKAGE OUT [check]
//                                         the install road's staging with the
//                                         hold; with "check", also the test
//                                         that the held file is the one
//                                         written (the launcher's way), and
//                                         both times printed:
//                                         "staging S check C" (seconds)
//   tarvex_bench_tool hash FILE           the payload digest of the whole
//                                         file, read as the programs read a
//                                         range they check, and nothing else
//   tarvex_bench_tool unit                the vector unit the digest runs on
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "actions/stage_payload.h"
#include "package/package_engine.h"
#include "package/package_file.h"
#include "package/package_roads.h"
#include "package/payload_digest.h"
#include "platform/files.h"

using actions::StagePayload;
using actions::StagedInstaller;
using actions::StagedInstallerIsTheOneWritten;
using package::DigestVector;
using package::FastestDigestVector;

namespace {

const char* UnitName(DigestVector vector) {
    switch (vector) {
        case DigestVector::Avx2: return "AVX2";
        default: return "SSE2";
    }
}

int Hash(const char* path) {
    platform::Result<platform::File> file = platform::OpenFile(path, platform::File::Mode::ReadExisting);
    if (!file) return 1;
    const platform::Result<std::uint64_t> length = platform::Guard([&] { return file->Length(); });
    if (!length) return 1;
    const platform::Result<std::string> digest = package::DigestOfRange(*file, 0, *length);
    if (!digest) return 1;
    std::printf("%s\n", digest->c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "hash") == 0) return Hash(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "unit") == 0) {
        std::printf("%s\n", UnitName(FastestDigestVector()));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        platform::Result<platform::File> package = platform::OpenFile(argv[2], platform::File::Mode::ReadShared);
        const bool found = package && package::LocateRecord(*package).ok();
        std::printf("%s\n", found ? "found" : "none");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "extract") == 0) {
        platform::Result<platform::File> package = platform::OpenFile(argv[2], platform::File::Mode::ReadShared);
        platform::Result<platform::File> output = platform::OpenFile(argv[3], platform::File::Mode::WriteTruncate);
        if (!package || !output) return 1;
        const platform::Result<WrittenPayload> ok = package::ExtractPayloadInto(
            *package, [&]() -> platform::Result<platform::File*> { return &*output; });
        if (!ok) std::fprintf(stderr, "%s\n", platform::FailureWords(ok.failure()).c_str());
        return ok ? 0 : 1;
    }
    if (argc >= 4 && std::strcmp(argv[1], "stage") == 0) {
        const bool check = argc >= 5 && std::strcmp(argv[4], "check") == 0;
        ErrorText errorText;
        // Held from the start, as the launcher holds its own file.
        platform::Result<platform::File> package = platform::OpenFile(argv[2], platform::File::Mode::ReadShared);
        if (!package) return 1;
        const auto start = std::chrono::steady_clock::now();
        std::optional<StagedInstaller> installer = StagePayload(errorText, argv[3], argv[2], *package);
        bool ok = installer.has_value();
        const auto staged = std::chrono::steady_clock::now();
        if (ok && check) ok = StagedInstallerIsTheOneWritten(*installer).ok();
        const auto checked = std::chrono::steady_clock::now();
        if (ok && check) {
            std::printf("staging %.6f check %.6f\n",
                        std::chrono::duration<double>(staged - start).count(),
                        std::chrono::duration<double>(checked - staged).count());
        }
        if (!ok) std::fprintf(stderr, "staging failed: %s\n", errorText.c_str());
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: tarvex_bench_tool scan PACKAGE | extract PACKAGE OUT | "
                         "stage PACKAGE OUT [check] | hash FILE | unit\n");
    return 2;
}
