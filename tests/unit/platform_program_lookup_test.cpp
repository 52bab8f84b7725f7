// A command line's program name names the launcher's own file only when the
// system would start that very file for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "platform/program_lookup.h"
#include "test_home.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
    tarvex_test::WriteAll(path, std::vector<char>(text.begin(), text.end()));
}

// The working folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(saved_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path saved_;
};

// A command line's program name is found as the system finds the program it
// starts: relative to the current folder, with or without ".exe", a bare
// name also in PATH; on Windows also in another letter case and by its 8.3
// name. Only the very file counts.
TEST(ProgramLookup, ProgramNameNamesTheFileItStarts) {
    tarvex_test::TestHome home_;
    const bool windows = std::string(platform::PathSeparator()) == "\\";
    const fs::path folder = home_.Scratch().Path() / "package folder";
    ASSERT_TRUE(fs::create_directories(folder));
    const std::string own = (folder / "Product Setup.exe").string();
    WriteText(own, "the launcher");
    WriteText((folder / "Other.exe").string(), "another program");
    ASSERT_TRUE(fs::create_directories(folder / "Product"));

    struct Case {
        std::string name;
        bool names;
    };
    std::vector<Case> inFolder = {
        {"Product Setup.exe", true}, {own, true}, {"../package folder/Product Setup.exe", true},
        {"Product Setup", windows},  // ".exe" is added on Windows only
        {"Other.exe", false},        {"Other", false},
        {"Product", false},          {"/S", false},
        {"", false},                 {"Product Setup.exe.bak", false},
    };
    if (windows) {
        inFolder.push_back({"PRODUCT SETUP.EXE", true});
#if defined(_WIN32)
        char shortName[MAX_PATH] = {};
        const DWORD length = ::GetShortPathNameA(own.c_str(), shortName, MAX_PATH);
        if (length > 0 && length < MAX_PATH && own != shortName) {
            const std::string shortPath(shortName, length);
            inFolder.push_back({shortPath, true});
            inFolder.push_back({shortPath.substr(shortPath.find_last_of('\\') + 1), true});
        }
#endif
    }
    {
        const WorkingFolder here(folder);
        for (const Case& c : inFolder) {
            EXPECT_EQ(platform::ProgramNameIsFile(c.name, own), c.names) << c.name;
        }
    }
    // A bare name elsewhere: found through PATH, a name with a folder is not.
    home_.Set("PATH", folder.string());
    const WorkingFolder elsewhere(home_.Scratch().Path());
    EXPECT_TRUE(platform::ProgramNameIsFile("Product Setup.exe", own));
    EXPECT_EQ(platform::ProgramNameIsFile("Product Setup", own), windows);
    EXPECT_FALSE(platform::ProgramNameIsFile("Other.exe", own));
    EXPECT_FALSE(platform::ProgramNameIsFile("sub/Product Setup.exe", own));
    // The first file the search finds is the one the system starts: another
    // file of that name in the current folder comes before PATH's.
    WriteText((home_.Scratch().Path() / "Product Setup.exe").string(), "another product's setup");
    EXPECT_FALSE(platform::ProgramNameIsFile("Product Setup.exe", own));
    EXPECT_FALSE(platform::ProgramNameIsFile("Product Setup", own));
}

}  // namespace
