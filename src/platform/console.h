// The process's console: whether a person is watching its standard error.
#pragma once

#include <cstddef>

namespace platform {

// Whether standard error is a terminal (progress is shown only there).
bool StandardErrorIsTerminal();

// The width in columns of the terminal (the console's window on Windows)
// that standard error writes to; 0 when it is none or cannot be asked.
std::size_t StandardErrorColumns();

}  // namespace platform
