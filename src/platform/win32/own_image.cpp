#include "platform/own_image.h"

#include "platform/fault_injection.h"

#include <windows.h>

#include <cstring>
#include <cstdint>
#include <vector>

#include "platform/file_identity.h"
#include "platform/owned_handle.h"

namespace platform {
namespace {

// Where the image base lies in a PE32+ header, counted from "PE\0\0": the
// loader writes the address it chose there, so it is not compared.
constexpr std::size_t kImageBaseField = 24 + 24;
constexpr std::size_t kImageBaseSize = 8;

// Whether the first bytes of `file` are the headers of the running image.
bool HeadersMatchImage(File& file) {
    const auto* image = reinterpret_cast<const unsigned char*>(::GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const std::size_t size = nt->OptionalHeader.SizeOfHeaders;
    std::vector<unsigned char> bytes(size);
    const Result<bool> read = Guard([&] {
        file.Seek(0);
        if (file.Read(bytes.data(), size) != size) return false;
        file.Seek(0);
        return true;
    });
    if (!read || !*read) return false;
    const std::size_t base = static_cast<std::size_t>(dos->e_lfanew) + kImageBaseField;
    if (base + kImageBaseSize > size) return false;
    std::memcpy(bytes.data() + base, image + base, kImageBaseSize);
    return std::memcmp(bytes.data(), image, size) == 0;
}

// NtAreMappedFilesTheSame(image view, file view): STATUS_SUCCESS when both
// views map one file. Resolved at run time: ntdll exports it, the import
// libraries do not declare it.
using MappedFilesTheSame = LONG(WINAPI*)(PVOID image, PVOID file);

MappedFilesTheSame ResolveMappedFilesTheSame() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return nullptr;
    // Copied, not cast: the compiler warns about a cast between function
    // pointer types.
    const FARPROC found = ::GetProcAddress(ntdll, "NtAreMappedFilesTheSame");
    MappedFilesTheSame typed = nullptr;
    static_assert(sizeof(typed) == sizeof(found));
    std::memcpy(&typed, &found, sizeof(typed));
    return typed;
}

}  // namespace

// A view of the open handle is mapped and compared with the image's own
// view, so the answer is about the file that is read, not about a name that
// may have been given to another file since the start.
MappedFileAnswer AskWhetherFileIsRunningImage(File& file) {
    const MappedFilesTheSame same = ResolveMappedFilesTheSame();
    if (same == nullptr) return MappedFileAnswer::Unknown;
    const HANDLE mapping = ::CreateFileMappingW(reinterpret_cast<HANDLE>(file.handle_.Get()), nullptr,
                                                PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return MappedFileAnswer::Unknown;
    const OwnedHandle mappingOwner(reinterpret_cast<std::intptr_t>(mapping));
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1);
    if (view == nullptr) return MappedFileAnswer::Unknown;
    const LONG status = same(::GetModuleHandleW(nullptr), view);
    ::UnmapViewOfFile(view);
    return status == 0 ? MappedFileAnswer::Same : MappedFileAnswer::Different;
}

Result<File> OpenOwnImage(const std::string& launcherPath) {
    File image;
    if (!image.Open(launcherPath, File::Mode::ReadShared)) {
        return Failure{FailureKind::Open, launcherPath, ::GetLastError()};
    }
    // The header comparison is the cheap first test; only the system's
    // answer about the mapped file proves which file was opened.
    const bool headersMatch = HeadersMatchImage(image);
    const MappedFileAnswer answer =
        headersMatch ? AskWhetherFileIsRunningImage(image) : MappedFileAnswer::Unknown;
    if (!OwnImageAccepted(headersMatch, answer)) return Failure{FailureKind::Open, launcherPath, ERROR_FILE_INVALID};
    return image;
}

// ReOpenFile opens the file a handle has open, not whatever carries its name
// now. A reader that shares writing is taken while the writer is still open,
// then, once the writer is closed, one that shares reading only: that one
// cannot be had while anybody else can write the file. Whatever was written
// in between is found by the caller's check of the held bytes.
bool TakeHoldFromWriter(File& written, FileHold& hold) {
    if (PlannedFault(FaultPoint::OpenFile, written.path_ + " (held)")) {
        const DWORD planned = ::GetLastError();
        written.Close();
        ::SetLastError(planned);
        return false;
    }
    HANDLE bridge = INVALID_HANDLE_VALUE;
    if (written.IsOpen()) {
        bridge = ::ReOpenFile(reinterpret_cast<HANDLE>(written.handle_.Get()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    }
    DWORD cause = ::GetLastError();
    written.Close();
    if (bridge != INVALID_HANDLE_VALUE) {
        // Closed at the end of this block, before the cause is set again.
        const OwnedHandle bridgeOwner(reinterpret_cast<std::intptr_t>(bridge));
        const HANDLE held = ::ReOpenFile(bridge, GENERIC_READ, FILE_SHARE_READ, 0);
        cause = ::GetLastError();
        if (held != INVALID_HANDLE_VALUE) hold.handle_.Reset(reinterpret_cast<std::intptr_t>(held));
    }
    ::SetLastError(cause);
    return hold.IsHeld();
}

// A hold shares no deletion, so the name cannot have been given to another
// file while it lasts; still asked, as on POSIX.
bool PathLeadsToHeldFile(const std::string& path, const FileHold& hold) {
    FileIdentity held;
    FileIdentity named;
    return hold.Identity(held) && GetFileIdentity(path, named) && held == named;
}

}  // namespace platform
