#include "platform/startup.h"

#include <windows.h>

namespace platform {

// The launcher runs elevated from whatever folder it was downloaded to: a DLL
// planted there must never be loaded. From here on, every library the process
// loads (also those loaded on its behalf by system DLLs) comes from System32.
void PrepareProcess() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA here.
void TreatClosedPipesAsWriteFailures() {}

}  // namespace platform
