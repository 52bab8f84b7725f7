// What `tarvex pack` refuses before it writes anything, beyond the plain
// file checks: a stub that is no launcher of this project, a payload the
// package's system cannot start, and a TARGET that holds something other
// than a package (swapped arguments). Each returns true when the pack may go
// on, else reports the failure and sets `exitCode`.
#pragma once

#include <string>

#include "platform/files.h"

#include "tools/tarvex/launcher_lookup.h"
#include "tools/tarvex/payload_check.h"

namespace tarvex {

// The stub names a plain file (checked before anything opens it, so that a
// FIFO cannot hang the pack).
bool StubIsPlainFile(const std::string& stub, int& exitCode);

// Opens an input of the pack once (OpenInputFile); every later check and
// the writing read it through `file`.
bool OpenPackInput(const std::string& path, const char* what, platform::File& file, int& exitCode);

// The open stub is a launcher of this project (it carries the launcher
// mark) for `system` when one was asked for; `system` becomes the stub's own.
bool StubIsLauncher(platform::File& stub, bool systemGiven, TargetSystem& system, int& exitCode);

// The open payload is a program that the open launcher `stub` (checked by
// StubIsLauncher) starts.
bool PayloadStarts(platform::File& source, platform::File& stub, SystemChoice choice, int& exitCode);

// An existing TARGET is replaced only when it is an unsigned package of this
// project (its record ends the file), an empty file, or `force` is given: a
// file that merely holds a package, and a signed package, are kept.
bool TargetMayBeReplaced(const std::string& target, bool force, int& exitCode);

}  // namespace tarvex
