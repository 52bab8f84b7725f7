// Failures a test can cause: in test builds (TARVEX_FAULT_INJECTION defined),
// a platform operation can be told to fail on its Nth call, or on its Nth
// call on a file whose path holds a given text ("the second open of the
// temporary copy"), with a chosen system error, so that the failure paths above it run without tricks of the
// operating system. The backends ask FaultDue() before the real call; the
// shipped launchers are built without the definition, where FaultDue() is a
// constant false and the seam compiles to nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/last_error.h"

namespace platform {

// The operations that can be made to fail. Each counts its own calls. The
// names windows.h takes for macros (CopyFile, MoveFile, DeleteFile) are not
// used: they would name different enumerators in different files.
enum class FaultPoint {
    OpenFile,      // File::Open, a held copy's creation, and the staged file's
                   // hold taken from its writer (on "<path> (held)")
    LockFile,      // the lock taken on an open descriptor (POSIX flock)
    ReadFile,      // File::Read and a hold's read
    WriteFile,     // File::Write and the bytes written by File::CopyFrom
    CopyFileOver,  // and its CopyFileExA form
    MoveFilePath,
    DeleteFilePath,
    StartProcess,  // StartProcessAndWait
    Count
};

// Windows: the creation flags and the mitigation policy (0: none) of a start.
struct ProcessStartSeen {
    std::uint32_t creationFlags = 0;
    std::uint64_t mitigationPolicy = 0;
};

#if defined(TARVEX_FAULT_INJECTION)

// From now on, the `nthCall`-th call (1 = the next one) of `point` fails with
// `error` (an errno value on POSIX, a GetLastError code on Windows); with
// `repeat`, every later call fails too. Replaces an earlier setting for it.
void InjectFault(FaultPoint point, unsigned nthCall, std::uint32_t error, bool repeat = false);

// The same, counting only calls on a file whose path holds `pathPart`: the
// fault stays with its file and step however many other calls come first.
void InjectFaultAt(FaultPoint point, const std::string& pathPart, unsigned nthCall,
                   std::uint32_t error);

// Forgets every setting and every count.
void ClearFaults();

// The most calls of `point` made on any one file whose path holds
// `pathPart` since the last ClearFaults(): 1 when each such file was opened
// once and never again by its name.
unsigned MostCallsOnOneFile(FaultPoint point, const std::string& pathPart);

// How many calls of `point` were made since the last ClearFaults().
unsigned CallsCounted(FaultPoint point);

// Counts a call of `point` (on the file at `path`, when it has one); true
// (and the error to fail with) when this call is to fail.
bool FaultDue(FaultPoint point, std::uint32_t& error, const std::string& path = {});

// What the last attempt to start a process handed to the system, for options
// whose effect the system under test cannot show (wine ignores the
// process-creation mitigation policy).
ProcessStartSeen LastProcessStart();
void NoteProcessStart(const ProcessStartSeen& seen);

#else

inline bool FaultDue(FaultPoint, std::uint32_t&, const std::string& = {}) { return false; }
inline void NoteProcessStart(const ProcessStartSeen&) {}

#endif

// Fails the call with the error a test planned for it: true, and the error
// left as the thread's last-error code as the failing system call would.
inline bool PlannedFault(FaultPoint point, const std::string& path = {}) {
    std::uint32_t error = 0;
    if (!FaultDue(point, error, path)) return false;
    SetLastErrorCode(error);
    return true;
}

}  // namespace platform
