#include "tools/tarvex/standard_stream_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interruption.h"
#include "platform/path_rules.h"
#include "platform/standard_streams.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {

bool CreateScratchFile(platform::TemporaryFile& file, std::string& why) {
    const platform::Result<std::string> folder = platform::SpecialFolderPath(platform::SpecialFolder::LocalAppData);
    if (!folder) {
        why = "no folder for a scratch file: " + CauseOf(folder.failure());
        return false;
    }
    // Scratch files and working copies that runs which died left there;
    // those of live runs stay.
    platform::DeleteLeftTemporaryFilesIn(*folder);
    if (const platform::Status created = file.Create(*folder + platform::PathSeparator() + "tarvex-", ".tmp");
        !created) {
        why = "cannot create a scratch file in " + *folder + ": " + CauseOf(created.failure());
        return false;
    }
    platform::RemoveOnInterrupt(file.Path());
    return true;
}

bool CopyStandardInput(platform::TemporaryFile& file, std::string& why) {
    if (!CreateScratchFile(file, why)) return false;
    platform::UseBinaryStandardInput();
    std::vector<char> buffer(platform::kCopyBlockSize);
    const platform::Result<bool> read = platform::Guard([&] {
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) file.Stream().Write(buffer.data(), got);
        if (std::ferror(stdin)) return false;
        file.Stream().Seek(0);
        return true;
    });
    if (!read) {
        why = "cannot write the scratch file " + file.Path() + ": " + CauseOf(read.failure());
        return false;
    }
    if (!*read) {
        why = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool CopyToStandardOutput(platform::File& file, std::string& why) {
    std::fflush(stdout);
    platform::UseBinaryStandardOutput();
    std::vector<char> buffer(platform::kCopyBlockSize);
    const platform::Status copied = platform::Guard([&] {
        file.Seek(0);
        std::size_t got = 0;
        while ((got = file.Read(buffer.data(), buffer.size())) > 0) {
            if (std::fwrite(buffer.data(), 1, got, stdout) != got) break;
        }
    });
    if (!copied) {
        why = "cannot read " + file.Path() + ": " + CauseOf(copied.failure());
        return false;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        why = std::string("cannot write standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tarvex
