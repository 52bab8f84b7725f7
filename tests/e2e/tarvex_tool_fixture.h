// The fixture of the process-level tests of the tarvex tool's reading
// commands: a scratch folder, the tool run in it, and packages made by the
// product's own writer.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "actions/pack_action.h"

namespace tarvex_e2e {

inline constexpr std::size_t kRecord = 608;

inline std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// The project version the build was configured with (the tool's build tree's
// CMake cache).
inline std::string ProjectVersion(const std::string& tool) {
    const std::string cache = ReadFile(tool.substr(0, tool.rfind('/')) + "/CMakeCache.txt");
    const std::size_t at = cache.find("CMAKE_PROJECT_VERSION:STATIC=");
    if (at == std::string::npos) return {};
    const std::size_t from = cache.find('=', at) + 1;
    return cache.substr(from, cache.find('\n', from) - from);
}

class InspectTool : public ::testing::Test {
protected:
    void SetUp() override {
        inspect_ = Setting("TARVEX_NATIVE_TOOL");
        ASSERT_FALSE(inspect_.empty()) << "TARVEX_NATIVE_TOOL is not set";
        folder_ = MakeTempFolder(ScratchRoot(), "inspect");
        // The package writer used in-process keeps its working copies in the
        // cache folder: a throw-away one, never the real home's.
        for (const char* name : {"HOME", "XDG_CACHE_HOME"}) saved_.emplace_back(name, Getenv(name));
        MakeFolders(folder_ + "/home/.cache");
        ::setenv("HOME", (folder_ + "/home").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ + "/home/.cache").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (!HasFailure()) RemoveTree(folder_);
    }

    // Runs `tarvex` with `args`.
    RunResult Tool(const std::vector<std::string>& args) {
        Command command{{inspect_}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}, folder_};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        return RunProcess(command, 60s);
    }

    // A package built by the product's writer from `stub` and `payload`.
    std::string Package(const std::string& name, const std::string& stub, const std::string& payload,
                        bool digest) {
        WriteFile(folder_ + "/setup.exe", payload, 0755);
        PackageOptions options;
        options.storeDigest = digest;
        ErrorText errorText;
        const std::string path = folder_ + "/" + name;
        EXPECT_TRUE(actions::PackPayload(errorText, folder_ + "/setup.exe", path, stub, options))
            << errorText.Message();
        return path;
    }

    static std::string WindowsLauncher() {
        const std::string build = Setting("TARVEX_WINDOWS_BUILD");
        return build.empty() || !Exists(build + "/TarvexSetup.exe") ? std::string()
                                                                    : build + "/TarvexSetup.exe";
    }

    // Signs `package` with a throw-away certificate; false when the tools
    // are missing.
    bool Sign(const std::string& package, const std::string& signedPath) {
        if (std::system("command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") != 0) {
            return false;
        }
        const std::string key = folder_ + "/key.pem";
        const std::string cert = folder_ + "/cert.pem";
        const std::string makeCertificate =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Tarvex Test' -keyout '" + key +
            "' -out '" + cert + "' >/dev/null 2>&1";
        const std::string sign = "osslsigncode sign -certs '" + cert + "' -key '" + key + "' -n 'Product Setup' -in '" +
                                 package + "' -out '" + signedPath + "' >/dev/null 2>&1";
        return std::system(makeCertificate.c_str()) == 0 && std::system(sign.c_str()) == 0;
    }

    std::string inspect_;
    std::string folder_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace tarvex_e2e
