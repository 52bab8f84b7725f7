// The text of the install road's progress line. A package's payload name is
// the packer's choice, so nothing in it may reach the terminal as a control
// sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "actions/staging_progress.h"

using actions::FormatPreparingLine;
using actions::FormatPreparingWindowLine;
using actions::PreparingName;

namespace {

constexpr std::uint64_t kMiB = 1048576;

TEST(PreparingLine, ShowsPercentAndMebibytesAndDefusesControlCharacters) {
    struct Case {
        std::string name;
        std::uint64_t done;
        std::uint64_t total;
        std::string line;
    };
    const std::string dots = "\xE2\x80\xA6";
    const Case cases[] = {
        {"setup.exe", 0, 2048 * kMiB, "Preparing setup.exe" + dots + " 0% (0 MiB of 2048 MiB)"},
        {"setup.exe", 1024 * kMiB + 1, 2048 * kMiB, "Preparing setup.exe" + dots + " 50% (1024 MiB of 2048 MiB)"},
        {"setup.exe", 2048 * kMiB, 2048 * kMiB, "Preparing setup.exe" + dots + " 100% (2048 MiB of 2048 MiB)"},
        {"tiny", 300, 300, "Preparing tiny" + dots + " 100% (0 MiB of 0 MiB)"},
        {"empty", 0, 0, "Preparing empty" + dots + " 100% (0 MiB of 0 MiB)"},
        {"evil\x1b]0;owned\x07\r\nname\x7f", 0, kMiB,
         "Preparing evil?]0;owned???name?" + dots + " 0% (0 MiB of 1 MiB)"},
        // C1 (CSI, NEL) is one '?' a character; a byte that is not UTF-8,
        // among them a bare CSI (0x9B), one a byte.
        {"evil\xC2\x9B" "2J\xC2\x85x", 0, kMiB, "Preparing evil?2J?x" + dots + " 0% (0 MiB of 1 MiB)"},
        {"caf\xE9\x9B" "2J\xC0\xAF", 0, kMiB, "Preparing caf??2J??" + dots + " 0% (0 MiB of 1 MiB)"},
        {"Установка 安装.exe", kMiB, 4 * kMiB, "Preparing Установка 安装.exe" + dots + " 25% (1 MiB of 4 MiB)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPreparingLine(c.name, c.done, c.total), c.line);
    }
}

// On a terminal the line never takes its last column, which would wrap it
// and leave a row behind at every redraw: a long name is cut first (on a
// character boundary), on a very narrow terminal the line's end.
TEST(PreparingLine, FitsTheTerminalsWidth) {
    struct Case {
        std::string name;
        std::size_t columns;
        std::string line;
    };
    const std::string dots = "\xE2\x80\xA6";
    const std::string name41(41, 'n');  // 80 characters on 80 columns before
    const std::string wide = std::string(60, 'a') + "\xD0\xAF\xD0\xAF.run";
    const auto Repeat = [](const std::string& text, std::size_t times) {
        std::string repeated;
        for (std::size_t i = 0; i < times; ++i) repeated += text;
        return repeated;
    };
    const std::string cjk = "\xE4\xB8\xAD";  // U+4E2D, two columns
    const std::string cjk40 = Repeat(cjk, 40);
    const Case cases[] = {
        {"setup.exe", 0, "Preparing setup.exe" + dots + " 100% (2048 MiB of 2048 MiB)"},
        {"setup.exe", 80, "Preparing setup.exe" + dots + " 100% (2048 MiB of 2048 MiB)"},
        {name41, 81, "Preparing " + name41 + dots + " 100% (2048 MiB of 2048 MiB)"},
        {name41, 80, "Preparing " + std::string(39, 'n') + dots + dots + " 100% (2048 MiB of 2048 MiB)"},
        {wide, 60, "Preparing " + std::string(19, 'a') + dots + dots + " 100% (2048 MiB of 2048 MiB)"},
        {name41, 20, "Preparing " + std::string(9, 'n')},
        // Chinese characters take two columns each: 40 of them are 80
        // columns, not 40 characters.
        {cjk40, 80, "Preparing " + Repeat(cjk, 19) + dots + dots + " 100% (2048 MiB of 2048 MiB)"},
        {cjk40, 200, "Preparing " + cjk40 + dots + " 100% (2048 MiB of 2048 MiB)"},
        {cjk40, 14, "Preparing " + Repeat(cjk, 1)},
    };
    for (const Case& c : cases) {
        const std::string line = FormatPreparingLine(c.name, 2048 * kMiB, 2048 * kMiB, c.columns);
        EXPECT_EQ(line, c.line) << c.name << " on " << c.columns;
    }
}

// The window's line: no figures in MiB, and a long name cut (on a character
// boundary) so that the percentage stays in view.
TEST(PreparingLine, WindowLineKeepsThePercentageInView) {
    struct Case {
        std::string name;
        std::string line;
    };
    const std::string dots = "\xE2\x80\xA6";
    const std::string forty(40, 'x');
    const std::string cyrillic41 = std::string(39, 'a') + "\xD0\xAF\xD0\xAF";  // 41 characters
    const Case cases[] = {
        {"setup.exe", "Preparing setup.exe" + dots + " 25%"},
        {forty, "Preparing " + forty + dots + " 25%"},
        {forty + "y", "Preparing " + std::string(39, 'x') + dots + dots + " 25%"},
        {cyrillic41, "Preparing " + std::string(39, 'a') + dots + dots + " 25%"},
        {"evil\x1b[31m", "Preparing evil?[31m" + dots + " 25%"},
        {"evil\xC2\x9B" "31m\x9B", "Preparing evil?31m?" + dots + " 25%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPreparingWindowLine(c.name, kMiB, 4 * kMiB), c.line) << c.name;
    }
}

// A package with a product identity speaks the product's name, not the
// payload's build-time file name.
TEST(PreparingLine, NamesTheProductWhenThePackageCarriesOne) {
    struct Case {
        const char* product;
        const char* payload;
        std::string line;
    };
    const std::string dots = "\xE2\x80\xA6";
    const Case cases[] = {
        {"Zeitmesser Pro", "huge-setup.exe", "Preparing Zeitmesser Pro" + dots + " 45%"},
        {"", "huge-setup.exe", "Preparing huge-setup.exe" + dots + " 45%"},
        {"", "", "Preparing setup" + dots + " 45%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        EXPECT_EQ(FormatPreparingWindowLine(PreparingName(c.product, c.payload), 45, 100), c.line);
    }
}

}  // namespace
