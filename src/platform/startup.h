// Process hardening done before anything else runs.
#pragma once

namespace platform {

// Windows: DLLs are looked up in System32 only, never in the folder the
// package was downloaded to. POSIX: a write beyond the file-size limit
// fails with an error instead of killing the process.
void PrepareProcess();

// For tools that write to standard output: a write to a pipe whose reader
// has gone fails (EPIPE) instead of ending the process, so that the tool
// removes its scratch files and reports the failure. POSIX: SIGPIPE caught
// for the rest of the run; Windows: such a write already fails.
void TreatClosedPipesAsWriteFailures();

}  // namespace platform
