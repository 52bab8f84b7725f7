// Process-level test harness: files and folders, and the stand-in
// installer's record.
#include "harness.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef TARVEX_E2E_SCRATCH
#error "TARVEX_E2E_SCRATCH must name a folder under the build tree"
#endif

namespace tarvex_e2e {

namespace fs = std::filesystem;

// -------------------------------------------------------------------- files

namespace {
// Set by the first ScratchRoot call once the scratch folder exists; stays false in a run that
// never asks for that folder.
bool scratchMade = false;
}  // namespace

bool ScratchRootMade() { return scratchMade; }

std::string ScratchRoot() {
    // A function-local static, so the lambda runs once per process: every caller of a run gets the
    // same run-XXXXXX folder under TARVEX_E2E_SCRATCH.
    static const std::string root = [] {
        MakeFolders(TARVEX_E2E_SCRATCH);
        scratchMade = true;
        return MakeTempFolder(TARVEX_E2E_SCRATCH, "run");
    }();
    return root;
}

std::string MakeTempFolder(const std::string& parent, const std::string& stem) {
    // mkdtemp does not make missing parents, so they are made first. mkdtemp then replaces the six
    // X in place in pattern's buffer, which is why pattern itself is returned.
    MakeFolders(parent);
    std::string pattern = parent + "/" + stem + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    return pattern;
}

void MakeFolders(const std::string& path) {
    std::error_code ignored;
    // Errors are ignored: a folder that already exists is fine, and one that could not be made
    // shows up at its first use.
    fs::create_directories(path, ignored);
}

void RemoveTree(const std::string& path) {
    // Tests take rights away from folders; give them back so that their
    // entries can go (this matters when the tests do not run as root).
    std::error_code error;
    // symlink_status keeps a link to a folder from being followed, so only rights inside the tree
    // at path itself are changed.
    if (fs::is_directory(fs::symlink_status(path, error))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(path, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // Links are skipped so that no rights are added to folders outside the tree.
            if (it->is_directory(error) && !it->is_symlink(error)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
            }
        }
    }
    // Errors of the steps above are overwritten here; the function neither throws nor reports a
    // failure.
    fs::remove_all(path, error);
}

bool Exists(const std::string& path) {
    std::error_code error;
    // symlink_status counts a dangling link as existing, unlike IsFolder, which follows links.
    return fs::exists(fs::symlink_status(path, error));
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A missing or unreadable file yields an empty string, not an error.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    // mode replaces the file's permission bits, e.g. 0755 gives rwxr-xr-x; this call throws on
    // failure.
    fs::permissions(path, static_cast<fs::perms>(mode));
}

void CopyFile(const std::string& from, const std::string& to, unsigned mode) {
    // The whole file passes through memory, and the rights come from mode, not from the source
    // file.
    WriteFile(to, ReadFile(from), mode);
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be read leaves the iterator at its end, so names stays empty.
    for (const auto& entry : fs::directory_iterator(path, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> paths;
    std::error_code error;
    // Folder links are not followed, and the walk stops at its first error, keeping what it has
    // collected so far.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // "root/sub/file" becomes "sub/file".
        paths.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string RealPath(const std::string& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    // The path is returned unchanged when it cannot be resolved, e.g. when it does not exist.
    return error ? path : real.string();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // A trailing CR is dropped so CRLF text compares like LF text: "a\r\nb\r\n" gives {"a",
        // "b"}. A final line break adds no empty line, and "" gives no lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // No separator check: "a/" and "b" give "a//b".
    return folder + "/" + name;
}

std::string ErrnoText(int code) { return std::strerror(code); }

// ------------------------------------------------------ installer's record

InstallerRecord ReadRecord(const std::string& path) {
    InstallerRecord record;
    // A missing record leaves present false and every other field at its default.
    if (!Exists(path)) return record;
    record.present = true;
    for (const std::string& line : SplitLines(ReadFile(path))) {
        if (line == "started") record.started = true;
        if (line == "finished") record.finished = true;
        // Lines of the form key[value]: the value runs from the first '[' to the final ']', so
        // "arg[a [b]]" gives key "arg" and value "a [b]". An empty line stops at the find check
        // before back() is read.
        const size_t open = line.find('[');
        if (open == std::string::npos || line.back() != ']') continue;
        const std::string key = line.substr(0, open);
        const std::string value = line.substr(open + 1, line.size() - open - 2);
        if (key == "exe") record.exe = value;
        if (key == "cwd") record.cwd = value;
        if (key == "cmdline") record.cmdline = value;
        if (key == "wcmdline") record.wcmdline = value;
        // Each arg line appends, keeping the file's order; the other keys keep the last value
        // seen.
        if (key == "arg") record.args.push_back(value);
        if (key == "window") record.window = value;
    }
    return record;
}

}  // namespace tarvex_e2e
