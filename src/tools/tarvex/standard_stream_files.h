// Packages read from standard input and payloads written to standard
// output, through a scratch file: the package code reads and writes files
// it can seek in, which a pipe is not.
#pragma once

#include "platform/result.h"
#include "platform/temporary_file.h"

namespace tarvex {

// A new scratch file in the user's local application-data folder (POSIX:
// the cache folder), removed if the run is interrupted. A FindFolder
// failure when there is no such folder; an Open failure, its path that
// folder, when no file can be created in it.
platform::Status CreateScratchFile(platform::TemporaryFile& file);

// Standard input, to its end, into a new scratch file, which stays open
// and is rewound: it is read through the handle that wrote it. The
// failures of CreateScratchFile; a Write failure on the scratch file; a
// Read failure with no path when standard input cannot be read, the C
// library's words for its error as the detail.
platform::Status CopyStandardInput(platform::TemporaryFile& file);

// The whole of the open `file`, from its start, onto standard output. A
// Read failure on `file`; a Write failure with no path when standard output
// cannot be written (a closed pipe, a full disk), the C library's words for
// its error as the detail.
platform::Status CopyToStandardOutput(platform::File& file);

}  // namespace tarvex
