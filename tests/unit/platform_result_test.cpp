// Failures as values: what the file facility throws becomes a Failure at the
// platform's Guard, and a Result read as the thing it does not hold ends the
// program with a message in every build, never reads memory that holds no
// value.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "test_home.h"

namespace {

using platform::Failure;
using platform::FailureKind;
using platform::File;
using platform::Result;

class GuardedFailures : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return home_.File(name); }

    tarvex_test::TestHome home_;
};

// A failed call on a file opened for reading is a Read failure, on one
// opened for writing a Write failure: the path it was opened with and the
// code of the call that failed.
TEST_F(GuardedFailures, FailedCallBecomesTheFailureOfThatFile) {
    const std::string path = PathOf("data.bin");
    tarvex_test::WriteAll(path, {'a', 'b', 'c'});
    struct Case {
        File::Mode mode;
        FailureKind kind;
    };
    for (const Case& c : {Case{File::Mode::ReadExisting, FailureKind::Read},
                          Case{File::Mode::WriteKeep, FailureKind::Write}}) {
        File file;
        ASSERT_TRUE(file.Open(path, c.mode));
        const platform::Status sought = platform::Guard([&] { file.Seek(~std::uint64_t{0}); });
        ASSERT_FALSE(sought.ok());
        EXPECT_EQ(sought.failure().kind, c.kind);
        EXPECT_EQ(sought.failure().path, path);
        EXPECT_TRUE(sought.failure().systemCode.has_value());
    }
}

// A step that returns a Result is passed on as it is, value or failure.
TEST_F(GuardedFailures, ResultOfTheStepIsPassedOn) {
    const Result<int> value = platform::Guard([]() -> Result<int> { return 7; });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 7);
    const Result<int> failed = platform::Guard(
        []() -> Result<int> { return Failure{FailureKind::NoRecord, "package", std::nullopt}; });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().kind, FailureKind::NoRecord);
    EXPECT_EQ(platform::FailureWords(failed.failure()), "no package record");
}

TEST_F(GuardedFailures, LackOfMemoryIsAFailureAndOtherExceptionsPassOn) {
    const Result<int> memory = platform::Guard([]() -> int { throw std::bad_alloc(); });
    ASSERT_FALSE(memory.ok());
    EXPECT_EQ(memory.failure().kind, FailureKind::OutOfMemory);
    EXPECT_THROW(static_cast<void>(platform::Guard([]() -> int { throw std::logic_error("fault"); })),
                 std::logic_error);
}

// The Release build keeps the check.
TEST(ResultAccess, ReadingWhatAResultDoesNotHoldEndsTheProgramWithAMessage) {
    const Result<int> failed = Failure{FailureKind::Open, "missing.bin", 2u};
    EXPECT_DEATH(static_cast<void>(failed.value()), "holds a failure was read .open, missing.bin.");
    EXPECT_DEATH(static_cast<void>(*failed), "holds a failure was read");
    const Result<int> value = 7;
    EXPECT_DEATH(static_cast<void>(value.failure()), "the failure of a result that holds a value was read");
}

}  // namespace
