// The one rule for the file names Windows takes for devices, the same on
// every system.
#include <gtest/gtest.h>

#include <string>

#include "platform/reserved_names.h"

// Covers letter case, a suffix after the name, trailing dots and spaces, and the "$" and digit
// forms. The non-reserved cases cover: no digit, two digits, letters or a dot before the name, a
// longer word, empty and dots-only names, and a space inside.
TEST(ReservedNames, WindowsFullRuleOnEverySystem) {
    const struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"CON", true},           {"con", true},          {"Prn.txt", true},      {"aux.tar.gz", true},
        {"NUL.", true},          {"nul ", true},         {"NUL .txt", true},     {"CONIN$", true},
        {"conout$.log", true},   {"COM0", true},         {"com9.exe", true},     {"LPT5", true},
        {"COM\xC2\xB9", true},   {"com\xC2\xB2.exe", true}, {"LPT\xC2\xB3", true}, {"lpt\xC2\xB9.txt. ", true},
        {"COM", false},          {"COM10", false},       {"LPT\xC2\xB4", false}, {"COM\xC2\xBD", false},
        {"CONSOLE", false},      {"setup.exe", false},   {"xCON", false},        {".CON", false},
        {"NULL.txt", false},     {"", false},            {"...", false},         {"COM 1", false},
    };
    for (const auto& c : cases) {
        // The name is printed in quotes so that empty names and trailing spaces show in a failure
        // message.
        EXPECT_EQ(platform::IsWindowsReservedName(c.name), c.reserved) << '"' << c.name << '"';
    }
}
