#include "platform/process.h"

#include <windows.h>

#include <vector>

#include "platform/fault_injection.h"

namespace platform {

// The installer inherits the launcher's start-up record with only the show
// state changed; it gets a console of its own, the launcher's environment and
// folder, and no handles. Its exit code is not read.
bool StartProcessAndWait(const std::string& commandLine, const std::function<void()>& started,
                         const std::string&) {
    STARTUPINFOA startup;
    ::ZeroMemory(&startup, sizeof startup);
    ::GetStartupInfoA(&startup);
    startup.wShowWindow = SW_SHOWNORMAL;

    PROCESS_INFORMATION process;
    ::ZeroMemory(&process, sizeof process);

    // CreateProcessA may write into the command line: give it its own copy.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    std::uint32_t injected = 0;
    const bool planned = FaultDue(FaultPoint::StartProcess, injected);
    if (planned) ::SetLastError(injected);
    const BOOL created = !planned && ::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE,
                                          CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process);
    if (started) {
        const DWORD code = ::GetLastError();
        started();
        ::SetLastError(code);
    }
    if (!created) return false;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return true;
}

}  // namespace platform
