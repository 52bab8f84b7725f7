/*
 * Puts standard input or output in binary mode, so bytes pass untranslated.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace platform {

void UseBinaryStandardInput() { ::_setmode(::_fileno(stdin), _O_BINARY); }
void UseBinaryStandardOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

}  // namespace platform
