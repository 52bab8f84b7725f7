// Micro-benchmarks of the reader: the trailer search over a file without a
// record (its worst case) and the payload copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "package/package_engine.h"
#include "package/package_roads.h"
#include "package/record_marker.h"

using package::RecordMarker;

namespace {

// Writes `size` bytes of a repeating 1 MiB pattern to `name` under $PWD (else "."), truncating any
// earlier file. With `withPackage`, a zeroed 4096-byte stub goes in front and a
// PackageFileProperty record goes after the payload, its data offset set to the stub's length.
std::string MakeFile(const std::string& name, size_t size, bool withPackage) {
    const std::string path = std::string(std::getenv("PWD") ? std::getenv("PWD") : ".") + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    // A package's payload follows its stub (one page, as the launcher's own).
    const size_t stub = withPackage ? 4096 : 0;
    out.write(std::vector<char>(stub).data(), static_cast<std::streamsize>(stub));
    for (size_t written = 0; written < size; written += block.size()) {
        // The final write is cut to what is left: for 16 MiB every write is a whole block; for a
        // size one byte past a block boundary, the last write is one byte.
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    if (withPackage) {
        PackageFileProperty record("payload.bin", size, RecordMarker().c_str());
        record.ullDataOffset = stub;
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return path;
}

// state.range(0) is the size in MiB, so Arg(16) gives 16 << 20 = 16777216 bytes. Opening the file
// falls inside each timed iteration.
void BM_ScanWithoutRecord(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string path = MakeFile("bench-scan.bin", size, false);
    for (auto _ : state) {
        platform::Result<platform::File> package = platform::OpenFile(path, platform::File::Mode::ReadShared);
        benchmark::DoNotOptimize(package && package::LocateRecord(*package).ok());
    }
    // Counts the whole payload once per iteration, so the reported rate is bytes of file searched
    // per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    std::remove(path.c_str());
}
BENCHMARK(BM_ScanWithoutRecord)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// Each iteration opens the package again and truncates the output again. The callback hands
// ExtractPayloadInto the output that is already open.
void BM_Extract(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string path = MakeFile("bench-package.bin", size, true);
    const std::string output = path + ".out";
    for (auto _ : state) {
        platform::Result<platform::File> package = platform::OpenFile(path, platform::File::Mode::ReadShared);
        platform::Result<platform::File> out = platform::OpenFile(output, platform::File::Mode::WriteTruncate);
        benchmark::DoNotOptimize(package && out &&
                                 package::ExtractPayloadInto(*package, [&]() -> platform::Result<platform::File*> {
                                     return &*out;
                                 }).ok());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    // Both files are removed only after timing has ended, so they are reused across all
    // iterations.
    std::remove(path.c_str());
    std::remove(output.c_str());
}
BENCHMARK(BM_Extract)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
