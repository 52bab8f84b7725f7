/*
 * Carries standard streams through scratch files. CreateScratchFile makes a temporary file in the
 * local application data folder and registers it for removal on interrupt. CopyStandardInput fills
 * one and rewinds it, and CopyToStandardOutput writes a file out. A failure with an empty path
 * means a standard stream.
 */
#include "tools/tarvex/standard_stream_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interruption.h"
#include "platform/path_rules.h"
#include "platform/standard_streams.h"

namespace tarvex {
namespace {

using platform::Failure;
using platform::FailureKind;

// A failure of a standard stream: no file is meant, and its cause is the C
// library's, which the system's error texts do not cover.
Failure StandardStreamFailure(FailureKind kind) {
    // errno is read here, so this must be built right after the failing C library call.
    return Failure(kind, std::string(), std::nullopt, std::strerror(errno));
}

}  // namespace

platform::Status CreateScratchFile(platform::TemporaryFile& file) {
    const platform::Result<std::string> folder = platform::SpecialFolderPath(platform::SpecialFolder::LocalAppData);
    if (!folder) return Failure(FailureKind::FindFolder, std::string(), folder.failure().systemCode);
    // Scratch files and working copies that runs which died left there;
    // those of live runs stay.
    platform::DeleteLeftTemporaryFilesIn(*folder);
    if (const platform::Status created = file.Create(*folder + platform::PathSeparator() + "tarvex-", ".tmp");
        !created) {
        return Failure(FailureKind::Open, *folder, created.failure().systemCode);
    }
    platform::RemoveOnInterrupt(file.Path());
    return platform::Done{};
}

platform::Status CopyStandardInput(platform::TemporaryFile& file) {
    if (platform::Status created = CreateScratchFile(file); !created) return created;
    // Binary mode lets the package's bytes reach the file untranslated.
    platform::UseBinaryStandardInput();
    std::vector<char> buffer(platform::kCopyBlockSize);
    const platform::Result<bool> read = platform::Guard([&] {
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) file.Stream().Write(buffer.data(), got);
        // fread returns 0 both at the end and on an error; ferror tells them apart.
        if (std::ferror(stdin)) return false;
        // Rewound so that the caller reads the copy from its start through the same handle.
        file.Stream().Seek(0);
        return true;
    });
    // A throw comes from writing or rewinding the scratch file, so it is reported as a write
    // failure naming that file.
    if (!read) return Failure(FailureKind::Write, file.Path(), read.failure().systemCode);
    if (!*read) return StandardStreamFailure(FailureKind::Read);
    return platform::Done{};
}

platform::Status CopyToStandardOutput(platform::File& file) {
    // Flushed so that earlier buffered text goes out before the mode changes.
    std::fflush(stdout);
    platform::UseBinaryStandardOutput();
    std::vector<char> buffer(platform::kCopyBlockSize);
    const platform::Status copied = platform::Guard([&] {
        file.Seek(0);
        std::size_t got = 0;
        while ((got = file.Read(buffer.data(), buffer.size())) > 0) {
            // A short write stops the loop; the flush and the ferror check below report it.
            if (std::fwrite(buffer.data(), 1, got, stdout) != got) break;
        }
    });
    if (!copied) return Failure(FailureKind::Read, file.Path(), copied.failure().systemCode);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return StandardStreamFailure(FailureKind::Write);
    return platform::Done{};
}

}  // namespace tarvex
