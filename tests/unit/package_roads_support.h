// The package roads as the programs take them, for the unit tests: packing
// as the launcher's pack road does (PackPayload), staging as its install road
// does (StagePayload reading the package through the handle held since the
// start, never by name), and finding a record as every reader does (the
// engine's search on a held file).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "actions/pack_action.h"
#include "actions/stage_payload.h"
#include "package/package_engine.h"
#include "platform/files.h"

namespace tarvex_test {

// Builds a package at `package` from `stub` and `payload` the way
// `TarvexSetup /COMPRESS` does.
inline bool PackAsLauncher(ErrorText& errorText, const std::string& package, const std::string& stub,
                           const std::string& payload, const PackageOptions& options = {}) {
    return actions::PackPayload(errorText, payload, package, stub, options);
}

// Stages the payload of `package` at `setupPath` the way the install road
// does: the package opened once, before anything else, and handed to
// StagePayload as the launcher hands it its own file. The package must open.
inline std::optional<actions::StagedInstaller> StageHeld(ErrorText& errorText, const std::string& setupPath,
                                                const std::string& package) {
    platform::Result<platform::File> image = platform::OpenFile(package, platform::File::Mode::ReadShared);
    EXPECT_TRUE(image.ok()) << package << " must open";
    if (!image) return std::nullopt;
    return actions::StagePayload(errorText, setupPath, package, *image);
}

// StageHeld that lets the staged installer go at once (a later staging at
// the same path then finds it unheld): true when it was staged at
// `setupPath` itself.
inline bool UnpackAt(ErrorText& errorText, const std::string& setupPath, const std::string& package) {
    const std::optional<actions::StagedInstaller> staged = StageHeld(errorText, setupPath, package);
    if (staged) {
        EXPECT_EQ(staged->path, setupPath);
    }
    return staged.has_value();
}

// The record the launcher's search finds in the file at `path`, held.
inline platform::Result<package::FoundRecord> FindRecordIn(
    const std::string& path, package::Search search = package::Search::SignedBytesOnly) {
    platform::Result<platform::File> file = platform::OpenFile(path, platform::File::Mode::ReadShared);
    if (!file) return file.failure();
    return package::LocateRecord(*file, search);
}

}  // namespace tarvex_test
