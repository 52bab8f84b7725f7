// Shared by the action tests: a throw-away home whose local application-data
// folder is watched for files the actions leave behind, and package checks.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "package_bytes.h"
#include "platform/folders.h"
#include "platform/path_rules.h"
#include "test_home.h"

namespace tarvex_test {

inline bool OnPosix() { return std::string(platform::PathSeparator()) == "/"; }

inline std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A throw-away home; remembers what the local application-data folder held
// at the start so a test can tell what an action left there.
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, localAppData_));
        localEntriesBefore_ = FolderEntries(localAppData_);
    }

    // Writes `bytes` to `relative` under the scratch folder, making folders.
    std::string Put(const std::string& relative, const std::vector<char>& bytes) {
        const fs::path path = home_.Scratch().Path() / fs::path(relative);
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        WriteAll(path.string(), bytes);
        return path.string();
    }

    std::string InLocalAppData(const std::string& name) const {
        return localAppData_ + platform::PathSeparator() + name;
    }

    void ExpectLocalAppDataAsBefore(const std::set<std::string>& alsoAllowed = {}) const {
        std::set<std::string> expected = localEntriesBefore_;
        expected.insert(alsoAllowed.begin(), alsoAllowed.end());
        EXPECT_EQ(FolderEntries(localAppData_), expected);
    }

    TestHome home_;
    std::string localAppData_;
    std::set<std::string> localEntriesBefore_;
};

}  // namespace tarvex_test
