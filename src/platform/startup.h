// Process hardening done before anything else runs.
#pragma once

namespace platform {

// Windows: DLLs are looked up in System32 only, never in the folder the
// package was downloaded to. POSIX: nothing to do.
void PrepareProcess();

}  // namespace platform
