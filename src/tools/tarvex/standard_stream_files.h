// Packages read from standard input and payloads written to standard
// output, through a scratch file: the package code reads and writes files
// it can seek in, which a pipe is not.
#pragma once

#include <string>

#include "platform/temporary_file.h"

namespace tarvex {

// A new scratch file in the user's local application-data folder (POSIX:
// the cache folder), removed if the run is interrupted. False with `why`.
bool CreateScratchFile(platform::TemporaryFile& file, std::string& why);

// Standard input, to its end, into a new scratch file, which stays open
// and is rewound: it is read through the handle that wrote it.
bool CopyStandardInput(platform::TemporaryFile& file, std::string& why);

// The whole of the open `file`, from its start, onto standard output. False
// with `why` when it cannot be read or written (a closed pipe, a full disk).
bool CopyToStandardOutput(platform::File& file, std::string& why);

}  // namespace tarvex
