#include "platform/file_error.h"
#include "platform/files.h"

#include <windows.h>
#include <io.h>

#include <climits>
#include <string_view>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/win32/system_path.h"

namespace platform {
namespace {

// ReadFile and WriteFile take 32-bit counts: larger requests go in pieces.
constexpr std::size_t kLargestPiece = 1u << 30;

HANDLE Handle(const OwnedHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }

}  // namespace

// Files are opened without sharing (share mode 0): while one launcher holds a
// package or a payload, nobody else can open it, and it cannot open a file
// that someone else holds.
bool File::Open(const std::string& path, Mode mode) {
    Close();
    if (PlannedFault(FaultPoint::OpenFile, path)) return false;
    DWORD access = GENERIC_WRITE;
    DWORD disposition = OPEN_ALWAYS;
    DWORD share = 0;
    switch (mode) {
        case Mode::ReadExisting: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
        case Mode::WriteKeep: disposition = OPEN_ALWAYS; break;
        case Mode::WriteTruncate: disposition = CREATE_ALWAYS; break;
        case Mode::CreateNew: disposition = CREATE_NEW; break;
        case Mode::CreateHeld:
            // Others may read it, never write, rename or delete it.
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_NEW;
            share = FILE_SHARE_READ;
            break;
        case Mode::ReadShared:
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            share = FILE_SHARE_READ;
            break;
    }
    const HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    handle_.Reset(reinterpret_cast<std::intptr_t>(handle));
    path_ = path;
    writing_ = mode != Mode::ReadExisting && mode != Mode::ReadShared;
    return true;
}

// The code is also left as the thread's last error, for callers that read it.
void File::Fail(std::uint32_t systemCode, const char* what) const {
    ::SetLastError(systemCode);
    // A read that fails is a reading failure, also of a file open for both.
    throw FileError(what, systemCode, path_, writing_ && std::string_view(what) != "read");
}

void CloseSystemHandle(std::intptr_t handle) noexcept { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

std::uint64_t File::Length() {
    if (!IsOpen()) Fail(ERROR_INVALID_HANDLE, "length");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(handle_), &size)) Fail(::GetLastError(), "length");
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint64_t File::Position() {
    if (!IsOpen()) Fail(ERROR_INVALID_HANDLE, "position");
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(Handle(handle_), zero, &position, FILE_CURRENT)) Fail(::GetLastError(), "position");
    return static_cast<std::uint64_t>(position.QuadPart);
}

void File::Seek(std::uint64_t offset) {
    if (!IsOpen()) Fail(ERROR_INVALID_HANDLE, "seek");
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) Fail(ERROR_NEGATIVE_SEEK, "seek");
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Handle(handle_), target, nullptr, FILE_BEGIN)) Fail(::GetLastError(), "seek");
}

void File::SeekToEnd() {
    if (!IsOpen()) Fail(ERROR_INVALID_HANDLE, "seek");
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(Handle(handle_), zero, nullptr, FILE_END)) Fail(::GetLastError(), "seek");
}

namespace {

// Reads up to `count` bytes from `handle`, stopping early only at the end of
// the file. True with the count read in `done`, or false (the cause in
// GetLastError).
bool ReadUpTo(HANDLE handle, void* buffer, std::size_t count, std::size_t& done) {
    auto* bytes = static_cast<char*>(buffer);
    done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kLargestPiece ? count - done : kLargestPiece;
        DWORD got = 0;
        if (!::ReadFile(handle, bytes + done, static_cast<DWORD>(piece), &got, nullptr)) return false;
        if (got == 0) break;  // the end of the file
        done += got;
    }
    return true;
}

}  // namespace

std::size_t File::Read(void* buffer, std::size_t count) {
    if (!IsOpen()) Fail(ERROR_INVALID_HANDLE, "read");
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::ReadFile, planned, path_)) Fail(planned, "read");
    std::size_t done = 0;
    if (!ReadUpTo(Handle(handle_), buffer, count, done)) Fail(::GetLastError(), "read");
    return done;
}

// A write that stores fewer bytes than asked is a full disk.
void File::Write(const void* buffer, std::size_t count) {
    if (!IsOpen()) Fail(ERROR_INVALID_HANDLE, "write");
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::WriteFile, planned, path_)) Fail(planned, "write");
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kLargestPiece ? count - done : kLargestPiece;
        DWORD put = 0;
        if (!::WriteFile(Handle(handle_), bytes + done, static_cast<DWORD>(piece), &put, nullptr)) {
            Fail(::GetLastError(), "write");
        }
        if (put != piece) Fail(ERROR_DISK_FULL, "write");
        done += put;
    }
}

// Windows has no copy between two open handles: one buffer per call, shown
// to the observer on this thread.
std::uint64_t File::CopyFrom(File& source, std::uint64_t count, const CopyObserver& observe,
                             const CopyProgress& progress) {
    // A watched copy goes in smaller blocks, which are still in the CPU's
    // cache when they are hashed and written.
    const std::size_t block = observe ? kDigestBlockSize : kCopyBlockSize;
    std::vector<char> buffer(static_cast<std::size_t>(count < block ? count : block));
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t left = count - done;
        const std::size_t want = static_cast<std::size_t>(left < block ? left : block);
        const std::size_t got = source.Read(buffer.data(), want);
        if (got == 0) break;
        if (observe) observe(buffer.data(), got);
        Write(buffer.data(), got);
        done += got;
        if (progress) progress(done);
    }
    return done;
}

void File::CopyPermissionsFrom(const File&) noexcept {}

void File::MakeExecutableByOwner() noexcept {}

namespace {

bool HandleIdentity(const OwnedHandle& handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (Handle(handle) == INVALID_HANDLE_VALUE) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!::GetFileInformationByHandle(Handle(handle), &information)) return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow;
    return true;
}

}  // namespace

bool File::Identity(FileIdentity& identity) const { return HandleIdentity(handle_, identity); }

bool PathExists(const std::string& path) { return ::_waccess(SystemPath(path).c_str(), 0) == 0; }

bool FileSize(const std::string& path, std::uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

namespace {

DWORD CALLBACK ReportCopyProgress(LARGE_INTEGER, LARGE_INTEGER copied, LARGE_INTEGER,
                                  LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID context) {
    (*static_cast<const CopyProgress*>(context))(static_cast<std::uint64_t>(copied.QuadPart));
    return PROGRESS_CONTINUE;
}

}  // namespace

bool CopyFileOver(const std::string& source, const std::string& destination,
                  const CopyProgress& progress) {
    if (PlannedFault(FaultPoint::CopyFileOver)) return false;
    if (!progress) return ::CopyFileW(SystemPath(source).c_str(), SystemPath(destination).c_str(), FALSE) != FALSE;
    return ::CopyFileExW(SystemPath(source).c_str(), SystemPath(destination).c_str(), ReportCopyProgress,
                         const_cast<CopyProgress*>(&progress), nullptr, 0) != FALSE;
}

bool DeleteFilePath(const std::string& path) {
    if (PlannedFault(FaultPoint::DeleteFilePath, path)) return false;
    return ::DeleteFileW(SystemPath(path).c_str()) != FALSE;
}

// MoveFile never replaces an existing file.
bool MoveFilePath(const std::string& from, const std::string& to) {
    if (PlannedFault(FaultPoint::MoveFilePath, from)) return false;
    return ::MoveFileW(SystemPath(from).c_str(), SystemPath(to).c_str()) != FALSE;
}

void DeleteAtNextRestart(const std::string& path) {
    ::MoveFileExW(SystemPath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void MakeExecutableByOwner(const std::string&) {}

bool FileHold::Identity(FileIdentity& identity) const { return HandleIdentity(handle_, identity); }

std::uint64_t FileHold::Length() const {
    LARGE_INTEGER size{};
    if (!handle_.IsSet() || !::GetFileSizeEx(Handle(handle_), &size)) {
        throw FileError("length", !handle_.IsSet() ? ERROR_INVALID_HANDLE : ::GetLastError(),
                        std::string(), false);
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t FileHold::Read(void* buffer, std::size_t count) {
    if (!handle_.IsSet()) throw FileError("read", ERROR_INVALID_HANDLE, std::string(), false);
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::ReadFile, planned)) {
        throw FileError("read", planned, std::string(), false);
    }
    std::size_t done = 0;
    if (!ReadUpTo(Handle(handle_), buffer, count, done)) {
        throw FileError("read", ::GetLastError(), std::string(), false);
    }
    return done;
}

// Sharing reading only, the hold makes every open for writing or deleting
// fail while it lasts.
bool HoldKeepsOtherWritersOut() { return true; }

// Others may open the file for reading (the loader does, to start it), but
// an open for writing or deleting, and so a rename or a removal, fails with
// a sharing violation while the handle is open.
FileHold HoldFileAgainstChanges(const std::string& path) {
    FileHold hold;
    if (PlannedFault(FaultPoint::OpenFile, path)) return hold;
    const HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) hold.handle_.Reset(reinterpret_cast<std::intptr_t>(handle));
    return hold;
}

}  // namespace platform
