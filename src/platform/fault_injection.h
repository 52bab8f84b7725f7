// Failures a test can cause: in test builds (TARVEX_FAULT_INJECTION defined),
// a platform operation can be told to fail on its Nth call with a chosen
// system error, so that the failure paths above it run without tricks of the
// operating system. The backends ask FaultDue() before the real call; the
// shipped launchers are built without the definition, where FaultDue() is a
// constant false and the seam compiles to nothing.
#pragma once

#include <cstdint>

namespace platform {

// The operations that can be made to fail. Each counts its own calls. The
// names windows.h takes for macros (CopyFile, MoveFile, DeleteFile) are not
// used: they would name different enumerators in different files.
enum class FaultPoint {
    OpenFile,      // File::Open, the staged file's hold, a held copy's creation
    LockFile,      // the lock taken on an open descriptor (POSIX flock)
    ReadFile,      // File::Read
    WriteFile,     // File::Write and the bytes written by File::CopyFrom
    CopyFileOver,  // and its CopyFileExA form
    MoveFilePath,
    DeleteFilePath,
    StartProcess,  // StartProcessAndWait
    Count
};

#if defined(TARVEX_FAULT_INJECTION)

// From now on, the `nthCall`-th call (1 = the next one) of `point` fails with
// `error` (an errno value on POSIX, a GetLastError code on Windows); with
// `repeat`, every later call fails too. Replaces an earlier setting for it.
void InjectFault(FaultPoint point, unsigned nthCall, std::uint32_t error, bool repeat = false);

// Forgets every setting and every count.
void ClearFaults();

// How many calls of `point` were made since the last ClearFaults().
unsigned CallsCounted(FaultPoint point);

// Counts a call of `point`; true (and the error to fail with) when this call
// is to fail.
bool FaultDue(FaultPoint point, std::uint32_t& error);

#else

inline bool FaultDue(FaultPoint, std::uint32_t&) { return false; }

#endif

}  // namespace platform
