// The process's console: whether a person is watching its standard error.
#pragma once

namespace platform {

// Whether standard error is a terminal (progress is shown only there).
bool StandardErrorIsTerminal();

}  // namespace platform
