#include "platform/process.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/owned_handle.h"

namespace platform {
namespace {

// The installer starts elevated from the roaming folder, which its user can
// write. With this policy the system's own DLLs (version.dll, ...) are
// loaded from System32 before the installer's folder, so that one planted
// beside it is not loaded in their place. It does not cover a DLL the
// installer ships itself and loads from its folder: no system copy exists.
constexpr DWORD64 kStartMitigationPolicy =
    PROCESS_CREATION_MITIGATION_POLICY_IMAGE_LOAD_PREFER_SYSTEM32_ALWAYS_ON;

// The start-up record's attribute list holding the mitigation policy; empty
// (Get() null) where the system has no such list or refuses the attribute.
class MitigationAttributes {
public:
    MitigationAttributes() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return;
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, &policy_,
                                         sizeof policy_, nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~MitigationAttributes() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    MitigationAttributes(const MitigationAttributes&) = delete;
    MitigationAttributes& operator=(const MitigationAttributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    DWORD64 policy_ = kStartMitigationPolicy;  // read by CreateProcessA, so it lives here
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A system older than the policy turns the start down as a bad parameter:
// it is then made without the policy.
bool RefusesThePolicy(DWORD code) {
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED;
}

BOOL CreateProcessWith(std::vector<char>& commandLine, STARTUPINFOEXA& startup,
                       LPPROC_THREAD_ATTRIBUTE_LIST attributes, PROCESS_INFORMATION& process) {
    startup.lpAttributeList = attributes;
    startup.StartupInfo.cb = attributes != nullptr ? sizeof startup : sizeof startup.StartupInfo;
    const DWORD flags = CREATE_NEW_CONSOLE | (attributes != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    NoteProcessStart(ProcessStartSeen{flags, attributes != nullptr ? kStartMitigationPolicy : 0});
    std::uint32_t injected = 0;
    if (FaultDue(FaultPoint::StartProcess, injected)) {
        ::SetLastError(injected);
        return FALSE;
    }
    return ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                            nullptr, &startup.StartupInfo, &process);
}

}  // namespace

// The installer inherits the launcher's start-up record with only the show
// state changed; it gets a console of its own, the launcher's environment and
// folder, and no handles.
bool StartProcessAndWait(const std::string& commandLine, const std::function<void()>& started,
                         const std::string&, std::uint32_t* exitCode) {
    STARTUPINFOEXA startup;
    ::ZeroMemory(&startup, sizeof startup);
    ::GetStartupInfoA(&startup.StartupInfo);
    startup.StartupInfo.wShowWindow = SW_SHOWNORMAL;

    PROCESS_INFORMATION process;
    ::ZeroMemory(&process, sizeof process);

    // CreateProcessA may write into the command line: give it its own copy.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    const MitigationAttributes attributes;
    BOOL created = CreateProcessWith(writable, startup, attributes.Get(), process);
    if (!created && attributes.Get() != nullptr && RefusesThePolicy(::GetLastError())) {
        writable.assign(commandLine.begin(), commandLine.end());
        writable.push_back('\0');
        created = CreateProcessWith(writable, startup, nullptr, process);
    }
    if (started) {
        const DWORD code = ::GetLastError();
        started();
        ::SetLastError(code);
    }
    if (!created) return false;
    const OwnedHandle processOwner(reinterpret_cast<std::intptr_t>(process.hProcess));
    const OwnedHandle threadOwner(reinterpret_cast<std::intptr_t>(process.hThread));
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (exitCode != nullptr) *exitCode = ::GetExitCodeProcess(process.hProcess, &code) ? code : 1;
    return true;
}

}  // namespace platform
