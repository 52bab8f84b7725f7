// The file facility: binary files opened without sharing, 64-bit positions.
// Opening reports failure as false; every other failing operation, a short
// write included, throws FileError. Closing never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class File {
public:
    enum class Mode {
        ReadExisting,   // existing file only
        WriteKeep,      // create when missing, keep existing contents
        WriteTruncate,  // create when missing, truncate to 0 bytes
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // False (and the last-error code set) when the file cannot be opened or
    // another process holds it open.
    bool Open(const std::string& path, Mode mode);
    void Close() noexcept;
    bool IsOpen() const;

    std::uint64_t Length();
    std::uint64_t Position();
    void Seek(std::uint64_t offset);
    void SeekToEnd();
    // Reads up to `count` bytes; returns how many were read (0 at the end).
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all `count` bytes or throws.
    void Write(const void* buffer, std::size_t count);

    // Whether a file opened for writing should end up executable (POSIX);
    // a no-op on Windows.
    void CopyPermissionsFrom(const std::string& path) noexcept;

private:
    std::intptr_t handle_ = -1;
};

// _access(path, 0) == 0.
bool PathExists(const std::string& path);

// The size the file system reports for `path`; false when its status cannot
// be read.
bool FileSize(const std::string& path, std::uint64_t& size);

// CopyFileA(source, destination, failIfExists = FALSE).
bool CopyFileOver(const std::string& source, const std::string& destination);

// DeleteFileA.
bool DeleteFilePath(const std::string& path);

// MoveFileA: false when the file cannot be moved.
bool MoveFilePath(const std::string& from, const std::string& to);

// MoveFileExA(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT); a no-op on POSIX.
void DeleteAtNextRestart(const std::string& path);

// Makes a staged installer startable by its owner (POSIX: u+rwx); a no-op on
// Windows.
void MakeExecutableByOwner(const std::string& path);

}  // namespace platform
