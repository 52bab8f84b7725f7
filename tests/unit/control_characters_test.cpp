// The one rule for control characters and bytes that are not UTF-8: every
// text the system prints, shows or stores goes by it, so a text that one of
// them passes cannot drive a terminal through another.
#include <gtest/gtest.h>

#include <string>

#include "package/input_problem.h"
#include "package/product_identity.h"
#include "platform/control_characters.h"

using package::CheckIdentityText;
using package::ProblemText;

namespace {

struct Case {
    const char* what;
    std::string text;
    bool plain;
    std::string shown;  // with '?' for what is not plain
};

const Case kCases[] = {
    {"ASCII", "Product Setup 2.1", true, "Product Setup 2.1"},
    {"UTF-8 of every length", "J\xC3\xBCrgen \xE4\xB8\xAD \xF0\x9F\x98\x80", true,
     "J\xC3\xBCrgen \xE4\xB8\xAD \xF0\x9F\x98\x80"},
    {"U+00A0, just past C1", "a\xC2\xA0" "b", true, "a\xC2\xA0" "b"},
    {"C0: ESC, BEL, NUL", std::string("a\x1b[2J\x07\0b", 8), false, "a?[2J??b"},
    {"DEL", "a\x7f" "b", false, "a?b"},
    {"C1: CSI", "a\xC2\x9B" "2J", false, "a?2J"},
    {"C1: NEL and U+0080", "a\xC2\x85\xC2\x80" "b", false, "a??b"},
    {"a bare CSI byte", "a\x9B" "2J", false, "a?2J"},
    {"Latin-1", "caf\xE9", false, "caf?"},
    {"an overlong '/'", "a\xC0\xAF" "b", false, "a??b"},
    {"a surrogate", "a\xED\xA0\x80" "b", false, "a???b"},
    {"past U+10FFFF", "a\xF4\x90\x80\x80", false, "a????"},
    {"a sequence cut short", "a\xE4\xB8", false, "a??"},
};

TEST(ControlCharacters, OneRuleForWhatIsPlain) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::IsPlainText(c.text), c.plain);
        EXPECT_EQ(platform::PlainText(c.text, '?'), c.shown);
    }
}

// A product identity's texts go by the same rule: what a terminal or a
// window title would have to defuse is refused before it is stored.
TEST(ControlCharacters, IdentityTextsAreRefusedByTheSameRule) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const platform::Status checked = CheckIdentityText(c.text);
        EXPECT_EQ(checked.ok(), c.plain);
        if (!c.plain) {
            const std::string& problem = ProblemText(checked.failure());
            EXPECT_TRUE(problem == "holds a control character" || problem == "is not valid UTF-8") << problem;
        }
    }
}

TEST(ControlCharacters, CharacterLengthsAndCodePoints) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF";
    const platform::Utf8Character expected[] = {
        {1, 'a', true}, {2, 0xE9, true}, {3, 0x4E2D, true}, {4, 0x1F600, true}, {1, 0, false}};
    std::size_t at = 0;
    for (const platform::Utf8Character& want : expected) {
        ASSERT_LT(at, text.size());
        const platform::Utf8Character got = platform::CharacterAt(text, at);
        EXPECT_EQ(got.length, want.length) << at;
        EXPECT_EQ(got.wellFormed, want.wellFormed) << at;
        if (want.wellFormed) {
            EXPECT_EQ(got.codePoint, want.codePoint) << at;
        }
        at += got.length;
    }
    EXPECT_EQ(at, text.size());
}

}  // namespace
