// Process hardening done before anything else runs.
#pragma once

namespace platform {

// Windows: DLLs are looked up in System32 only, never in the folder the
// package was downloaded to. POSIX: a write beyond the file-size limit
// fails with an error instead of killing the process.
void PrepareProcess();

}  // namespace platform
