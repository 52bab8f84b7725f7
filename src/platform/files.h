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
    // Copies up to `count` bytes from `source`'s position to this file's
    // position, advancing both; returns how many were copied (fewer only
    // when the source ends first). Throws like Read and Write. The bytes
    // pass through no buffer of the caller's: the system's own copy where
    // it has one, else one buffer per call.
    std::uint64_t CopyFrom(File& source, std::uint64_t count);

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

// A file kept open so that nobody can change it while it is held; released
// on Release() or destruction.
class FileHold {
public:
    FileHold() = default;
    ~FileHold();
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    bool IsHeld() const { return handle_ != -1; }
    void Release() noexcept;

private:
    friend FileHold HoldFileAgainstChanges(const std::string& path);
    std::intptr_t handle_ = -1;
};

// Opens `path` for reading so that others may still read (and start) the
// file but not write, rename or delete it while the hold lasts.
// Windows: CreateFileA(GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).
// POSIX: a read-only descriptor with a shared lock, which keeps out the
// launcher's own writers (they lock exclusively) but not a rename, a removal
// or a plain write by another program: the file system has no mandatory
// sharing. A hold that could not be taken reports !IsHeld() with the cause
// in the last-error code.
FileHold HoldFileAgainstChanges(const std::string& path);

}  // namespace platform
