// How tarvex opens every file it reads: checked before it is opened, held
// after, so that a FIFO cannot hang a run and a file swapped in between is
// never read.
#pragma once

#include <string>

#include "platform/files.h"

namespace tarvex {

// Opens the input at `path` for reading, shared with readers only. Its kind
// is examined first: a FIFO, a device, a socket or a folder is never
// opened. The opened file must then be the file that was examined; from
// there on it is read only through `file`. False with `problem`, one
// sentence without the path; `what` names what the file should be
// ("package", "icon file").
bool OpenInputFile(const std::string& path, const std::string& what, platform::File& file, std::string& problem);

}  // namespace tarvex
