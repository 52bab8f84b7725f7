// Test helpers shared by the unit tests: a throw-away home folder with the
// user-folder variables pointed into it, file helpers, and the few
// operating-system checks a test needs to decide whether to skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/invocation.h"

#if defined(_WIN32)
#include <stdlib.h>
#else
#include <signal.h>
#include <sys/resource.h>
#endif

namespace tarvex_test {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable.
inline void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

inline std::optional<std::string> GetEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Sets environment variables for the lifetime of the object and puts the
// previous values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) SetEnvironment(it->first, it->second);
    }

    void Set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, GetEnvironment(name));
        SetEnvironment(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the current working directory (the build tree when
// run by ctest), removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "tarvex-test-") {
        std::random_device device;
        std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
        const fs::path base = fs::current_path();
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const fs::path candidate = base / (prefix + std::to_string(generator() % 100000000));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                path_ = fs::absolute(candidate);
                return;
            }
        }
        ADD_FAILURE() << "cannot make a scratch folder under " << base.string();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }

    const fs::path& Path() const { return path_; }
    // A path inside the folder, as the 8-bit text the product takes.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A throw-away home: HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_DOCUMENTS_DIR
// and XDG_RUNTIME_DIR point at folders under a fresh scratch folder while the
// object lives (on Windows the shell's folders do not follow these, so there
// the tests must ask the platform layer where the folders are).
class TestHome {
public:
    TestHome() : scratch_("tarvex-home-") {
        home_ = scratch_.Path() / "home";
        std::error_code error;
        fs::create_directories(home_, error);
        fs::create_directories(home_ / "runtime", error);
        environment_.Set("HOME", home_.string());
        environment_.Set("XDG_DATA_HOME", (home_ / ".local" / "share").string());
        environment_.Set("XDG_CACHE_HOME", (home_ / ".cache").string());
        environment_.Set("XDG_DOCUMENTS_DIR", (home_ / "Documents").string());
        environment_.Set("XDG_RUNTIME_DIR", (home_ / "runtime").string());
    }

    const fs::path& Home() const { return home_; }
    // A folder beside the home for the test's own files.
    const ScratchFolder& Scratch() const { return scratch_; }
    std::string File(const std::string& name) const { return scratch_.File(name); }
    // Overrides or removes one more variable until the home goes away.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        environment_.Set(name, value);
    }

private:
    ScratchFolder scratch_;
    fs::path home_;
    ScopedEnvironment environment_;
};

inline std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `size` bytes that differ from one file to the next (by `seed`).
inline std::vector<char> PatternBytes(std::size_t size, std::uint32_t seed) {
    std::vector<char> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Writes `bytes` at `offset` into an existing file without changing the rest.
inline void WriteAt(const std::string& path, std::uint64_t offset, const void* bytes, std::size_t size) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Makes a file of `size` bytes that reads as zeros without taking the space
// where the file system allows holes; false when it refuses the size.
inline bool MakeSparseFile(const std::string& path, std::uint64_t size) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::error_code error;
    fs::resize_file(path, size, error);
    return !error && fs::file_size(path, error) == size && !error;
}

// POSIX only: limits the size of files this process may write, with SIGXFSZ
// ignored so that an oversized write fails with EFBIG instead of killing the
// test. Supported() is false on Windows or when the limit cannot be set.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes) {
#if !defined(_WIN32)
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        supported_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (!supported_) ::signal(SIGXFSZ, previousHandler_);
#else
        (void)bytes;
#endif
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    ~ScopedFileSizeLimit() {
#if !defined(_WIN32)
        if (supported_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            ::signal(SIGXFSZ, previousHandler_);
        }
#endif
    }
    bool Supported() const { return supported_; }

private:
    bool supported_ = false;
#if !defined(_WIN32)
    struct rlimit saved_ {};
    void (*previousHandler_)(int) = SIG_DFL;
#endif
};

// True where tools can be started through the POSIX shell with std::system;
// false in the Windows build (also under wine).
inline bool CanRunPosixTools() {
#if defined(_WIN32)
    return false;
#else
    return std::system(nullptr) != 0;
#endif
}

// A built launcher: the one in this test binary's own build tree (the binary
// lies in <tree>/tests/), else the one of the preset tree (<tree>/../native or
// <tree>/../windows). Empty when none is there.
enum class LauncherKind { Native, Windows };

inline fs::path FindBuiltLauncher(LauncherKind kind) {
    const fs::path tree = fs::path(platform::GetModuleFilePath()).parent_path().parent_path();
    const std::vector<fs::path> candidates =
        kind == LauncherKind::Native
            ? std::vector<fs::path>{tree / "TarvexSetup", tree.parent_path() / "native" / "TarvexSetup"}
            : std::vector<fs::path>{tree / "TarvexSetup.exe", tree.parent_path() / "windows" / "TarvexSetup.exe"};
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return fs::path();
}

}  // namespace tarvex_test
