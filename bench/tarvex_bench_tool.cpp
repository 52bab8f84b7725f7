// Runs one reader operation on a file, for bench/run to time:
//   tarvex_bench_tool scan PACKAGE        the backward trailer search
//   tarvex_bench_tool extract PACKAGE OUT copy the payload out
#include <cstdio>
#include <cstring>
#include <string>

#include "package/package_file.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        ErrorText errorText;
        PackageFileProperty record;
        const bool found = CPackageFile::GetFilePro(errorText, record, argv[2]);
        std::printf("%s\n", found ? "found" : "none");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "extract") == 0) {
        ErrorText errorText;
        const bool ok = CPackageFile::UnPackageFile(errorText, argv[3], argv[2]);
        if (!ok) std::fprintf(stderr, "%s\n", errorText.c_str());
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: tarvex_bench_tool scan PACKAGE | extract PACKAGE OUT\n");
    return 2;
}
