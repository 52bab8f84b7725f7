// How tarvex opens every file it reads: checked before it is opened, held
// after, so that a FIFO cannot hang a run and a file swapped in between is
// never read.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace tarvex {

// Opens the input at `path` for reading, shared with readers only. Its kind
// is examined first: a FIFO, a device, a socket or a folder is never
// opened. The opened file must then be the file that was examined; from
// there on it is read only through the file returned. An InputProblem, one
// sentence without the path, when it cannot be; `what` names what the file
// should be ("package", "icon file").
platform::Result<platform::File> OpenInputFile(const std::string& path, const std::string& what);

}  // namespace tarvex
