// The file facility: binary files opened without sharing, 64-bit positions.
// Opening reports failure as false; every other failing operation, a short
// write included, throws the facility's own error, which only the platform
// names: code above it runs such operations under Guard, which turns that
// error into the Failure of the call that failed. Closing never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <string>
#include <utility>

#include "platform/error_text.h"
#include "platform/owned_handle.h"
#include "platform/result.h"

namespace platform {

// The block of every copy that passes the bytes through this process.
inline constexpr std::size_t kCopyBlockSize = std::size_t{1} << 20;

// The block of a copy or a read that a digest watches: small enough that
// the bytes are still in the CPU's cache when they are hashed and written.
inline constexpr std::size_t kDigestBlockSize = std::size_t{256} << 10;

// Told, as a copy goes on, how many bytes it has copied so far. Called on
// the copying thread.
using CopyProgress = std::function<void(std::uint64_t copied)>;

// Sees every byte a copy copies, in order (a digest), on the copying
// thread: a copy starts no thread (one that could not start, a process
// limit reached, would fail the copy).
using CopyObserver = std::function<void(const void* bytes, std::size_t size)>;

// Which file an open handle refers to. POSIX: the device and inode numbers;
// Windows: the volume serial number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

class FileHold;
enum class MappedFileAnswer;

class File {
public:
    enum class Mode {
        ReadExisting,   // existing file only
        WriteKeep,      // create when missing, keep existing contents
        WriteTruncate,  // create when missing, truncate to 0 bytes
        CreateNew,      // a new file only, never an existing file or link;
                        // owner-only (0600) on POSIX
        ReadShared,     // existing file only, others may read it at the same
                        // time but not write it (as CopyFileA reads)
        CreateHeld,     // a new file only (as CreateNew), open for reading and
                        // writing and held alone: nobody else can open,
                        // write, rename or delete it (Windows: no sharing;
                        // POSIX: owner-only and an exclusive lock, which
                        // the launcher's clean-up of left-over files honours)
    };

    // Moves hand the open file on; the last owner closes it.

    // False (and the last-error code set) when the file cannot be opened or
    // another process holds it open.
    bool Open(const std::string& path, Mode mode);
    void Close() noexcept;
    bool IsOpen() const;
    // The path the file was opened with.
    const std::string& Path() const { return path_; }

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
    // it has one, else one buffer per call. With `observe`, every byte
    // copied is also shown to it, on the calling thread, before it is
    // written: read into a buffer of kDigestBlockSize bytes, shown, and
    // written from that buffer; with `progress`, the count so far is
    // reported.
    std::uint64_t CopyFrom(File& source, std::uint64_t count, const CopyObserver& observe = {},
                           const CopyProgress& progress = {});

    // Gives a file opened for writing the permission bits of the open file
    // `model` as a new file would get them under the current umask (POSIX:
    // 0755 under umask 022 for a 0755 model); a no-op on Windows.
    void CopyPermissionsFrom(const File& model) noexcept;

    // Makes the open file startable by its owner (POSIX: u+rwx); a no-op on
    // Windows.
    void MakeExecutableByOwner() noexcept;

    // The identity of the open file; false (last-error set) when it cannot
    // be read.
    bool Identity(FileIdentity& identity) const;
    // The identity, or the failure of the call that asked for it.
    Result<FileIdentity> IdentityOf() const;

private:
    friend class FileHold;
    friend bool TakeHoldFromWriter(File& written, FileHold& hold);
    friend MappedFileAnswer AskWhetherFileIsRunningImage(File& file);
    [[noreturn]] void Fail(std::uint32_t systemCode, const char* what) const;

    OwnedHandle handle_;
    std::string path_;
    bool writing_ = false;
};

// Opens `path`: the open file, or the failure (FailureKind::Open, the path
// and the system's code of the failed call).
Result<File> OpenFile(const std::string& path, File::Mode mode);

// The Failure of the exception being handled: the failed read or write of a
// file (FailureKind::Read or Write, the path the file was opened with and
// the failing call's code) or a lack of memory. Any other exception is
// thrown on, to the program's outermost frame. Call it only in a catch.
Failure FailureOfCurrentException();

template <typename T>
struct GuardedResult {
    using Type = Result<T>;
};
template <typename T>
struct GuardedResult<Result<T>> {
    using Type = Result<T>;
};
template <>
struct GuardedResult<void> {
    using Type = Status;
};

// Runs `step`, which works on open files, and returns its value (a Result
// it returns as it is; Done for a step that returns nothing) or the Failure
// of what failed in it. The one place where what the file facility throws
// becomes a Failure.
template <typename Step>
auto Guard(Step&& step) -> typename GuardedResult<decltype(step())>::Type {
    try {
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            return Done{};
        } else {
            return step();
        }
    } catch (...) {
        return FailureOfCurrentException();
    }
}

// Ends the copy that calls it from its progress, when the user asked to
// stop (StopRequested): the copy fails as a write of `path` with
// StoppedErrorCode(). For a CopyProgress run under Guard.
void EndCopyIfStopRequested(const std::string& path);

// _access(path, 0) == 0.
bool PathExists(const std::string& path);

// The size the file system reports for `path`; false when its status cannot
// be read.
bool FileSize(const std::string& path, std::uint64_t& size);

// CopyFileA(source, destination, failIfExists = FALSE); with `progress`,
// CopyFileExA with a progress routine, the same copy.
bool CopyFileOver(const std::string& source, const std::string& destination,
                  const CopyProgress& progress = {});

// DeleteFileA.
bool DeleteFilePath(const std::string& path);

// MoveFileA: false when the file cannot be moved.
bool MoveFilePath(const std::string& from, const std::string& to);

// MoveFilePath with the failure (FailureKind::Move, `from`, the failing
// call's code).
Status MoveFileTo(const std::string& from, const std::string& to);

// MoveFileExA(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT); a no-op on POSIX.
void DeleteAtNextRestart(const std::string& path);

// Makes a staged installer startable by its owner (POSIX: u+rwx); a no-op on
// Windows.
void MakeExecutableByOwner(const std::string& path);

// A file kept open so that nobody can change it while it is held; released
// on Release() or destruction.
class FileHold;
bool MakeHeldCopy(const std::string& source, const std::string& path, FileHold& hold,
                  const CopyProgress& progress);

class FileHold {
public:
    // Moves hand the hold on; the last owner releases it.
    bool IsHeld() const { return handle_.IsSet(); }
    void Release() noexcept;

    // The identity of the held file; false (last-error set) when it cannot
    // be read or nothing is held.
    bool Identity(FileIdentity& identity) const;
    // The held file's length now. Throws as File does.
    std::uint64_t Length() const;
    // Reads on from the hold's position (the start, after the hold is
    // taken): up to `count` bytes, 0 at the end. Throws as File does.
    std::size_t Read(void* buffer, std::size_t count);

private:
    friend FileHold HoldFileAgainstChanges(const std::string& path);
    friend bool TakeHoldFromWriter(File& written, FileHold& hold);
    friend bool MakeHeldCopy(const std::string& source, const std::string& path, FileHold& hold,
                             const CopyProgress& progress);
    OwnedHandle handle_;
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

// Whether a hold keeps every other writer out (Windows: true, by the share
// mode). POSIX: false; the lock binds only the launcher's own writers.
bool HoldKeepsOtherWritersOut();

}  // namespace platform
