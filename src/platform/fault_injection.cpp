// The counters behind FaultDue; compiled only into test builds.
#include "platform/fault_injection.h"

#if defined(TARVEX_FAULT_INJECTION)

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace platform {
namespace {

// calls counts only the calls that match pathPart, so a fault can be set for a given file's Nth
// call.
struct Setting {
    unsigned calls = 0;      // calls counted since the setting was made
    unsigned failOn = 0;     // 0: no failure planned
    std::uint32_t error = 0;
    bool repeat = false;
    std::string pathPart;    // empty: every call counts
};

// One slot for each FaultPoint, indexed by its value.
std::array<Setting, static_cast<std::size_t>(FaultPoint::Count)> settings;
std::array<unsigned, static_cast<std::size_t>(FaultPoint::Count)> totals;
// Call counts for each path, which MostCallsOnOneFile reads.
std::array<std::map<std::string, unsigned>, static_cast<std::size_t>(FaultPoint::Count)> byFile;
ProcessStartSeen lastStart;

Setting& SettingFor(FaultPoint point) { return settings[static_cast<std::size_t>(point)]; }

}  // namespace

void InjectFault(FaultPoint point, unsigned nthCall, std::uint32_t error, bool repeat) {
    // Resetting calls to 0 makes nthCall count from this setting on.
    SettingFor(point) = Setting{0, nthCall, error, repeat, std::string()};
}

void InjectFaultAt(FaultPoint point, const std::string& pathPart, unsigned nthCall,
                   std::uint32_t error) {
    // A fault set for a path never repeats.
    SettingFor(point) = Setting{0, nthCall, error, false, pathPart};
}

void ClearFaults() {
    settings.fill(Setting{});
    totals.fill(0);
    for (auto& files : byFile) files.clear();
    lastStart = ProcessStartSeen{};
}

ProcessStartSeen LastProcessStart() { return lastStart; }

void NoteProcessStart(const ProcessStartSeen& seen) { lastStart = seen; }

unsigned MostCallsOnOneFile(FaultPoint point, const std::string& pathPart) {
    unsigned most = 0;
    for (const auto& [path, calls] : byFile[static_cast<std::size_t>(point)]) {
        if (path.find(pathPart) != std::string::npos && calls > most) most = calls;
    }
    return most;
}

unsigned CallsCounted(FaultPoint point) { return totals[static_cast<std::size_t>(point)]; }

// The total and the count for each path are taken before any setting is checked, so they include
// every call.
bool FaultDue(FaultPoint point, std::uint32_t& error, const std::string& path) {
    ++totals[static_cast<std::size_t>(point)];
    if (!path.empty()) ++byFile[static_cast<std::size_t>(point)][path];
    Setting& setting = SettingFor(point);
    if (setting.failOn == 0) return false;
    if (!setting.pathPart.empty() && path.find(setting.pathPart) == std::string::npos) return false;
    ++setting.calls;
    // With failOn 2, the first matching call goes through and the second fails. The third fails
    // only when repeat is set.
    if (setting.calls < setting.failOn) return false;
    if (setting.calls > setting.failOn && !setting.repeat) return false;
    error = setting.error;
    return true;
}

}  // namespace platform

#endif
