// Resource trees made by an attacker: read within what the section holds,
// refused with what is wrong, never a reason to allocate beyond the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/input_problem.h"
#include "package/resource_section.h"
#include "support/hostile_resources.h"

using package::ProblemText;
using package::ReadResources;
using package::Resource;

namespace {

using namespace tarvex_hostile;

TEST(HostileResources, SharedDataOrDirectoriesAreRefusedWithinTheSectionsSize) {
    const struct {
        const char* name;
        std::string section;
    } cases[] = {
        // 4096 leaves of 64 KiB: 256 MiB copied from a section of 100 KiB.
        {"one datum read by every leaf", SharedDataSection(4096, 64 * 1024)},
        // 512 x 512 x 512 leaves from a section of 12 KiB.
        {"directories shared at every level", SharedDirectorySection(512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<std::uint32_t>& wanted :
             {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{16, 14}}) {
            const platform::Result<std::vector<Resource>> resources = ReadResources(c.section, kSectionAddress, wanted);
            ASSERT_FALSE(resources);
            const std::string& problem = ProblemText(resources.failure());
            EXPECT_NE(problem.find("than the section holds"), std::string::npos) << problem;
        }
    }
    // A tree whose every leaf has data of its own is read whole.
    const platform::Result<std::vector<Resource>> resources = ReadResources(SharedDataSection(1, 64 * 1024), kSectionAddress);
    ASSERT_TRUE(resources) << ProblemText(resources.failure());
    ASSERT_EQ(resources->size(), 1u);
    EXPECT_EQ((*resources)[0].data.size(), 64u * 1024);
}

}  // namespace
