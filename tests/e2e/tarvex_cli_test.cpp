// tarvex's command line as a release engineer meets it: extract's file
// names, --version and --help, several packages per run, and usage errors.
#include <regex>
#include <set>

#include "tarvex_tool_fixture.h"

namespace tarvex_e2e {
namespace {

TEST_F(InspectTool, ExtractTakesTheRecordsBareNameAndNeverOverwritesUnasked) {
    const std::string stub(5000, 's');
    WriteFile(folder_ + "/stub", stub, 0755);
    const std::string payload(3000, 'p');
    const std::string package = Package("package", folder_ + "/stub", payload, true);
    MakeFolders(folder_ + "/out");
    const auto extract = [&](const std::vector<std::string>& args) {
        Command command{{inspect_, "extract"}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}, folder_ + "/out"};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        return RunProcess(command, 60s);
    };

    RunResult run = extract({package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(folder_ + "/out/setup.exe") == payload);

    // An existing file stays as it is unless --force says otherwise.
    WriteFile(folder_ + "/out/setup.exe", "mine");
    run = extract({package});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvex: setup.exe: exists; add --force to replace it\n");
    EXPECT_EQ(ReadFile(folder_ + "/out/setup.exe"), "mine");
    run = extract({"--force", package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(folder_ + "/out/setup.exe") == payload);
    run = extract({"-o", package, package});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is the package itself"), std::string::npos) << run.err;

    // A record's name that leads elsewhere is cut to its last part; one that
    // leaves nothing usable is refused. The name is informational only, so
    // the package stays sound.
    struct Case {
        const char* recorded;
        const char* written;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"../../escaped.exe", "escaped.exe"},
        {"..\\..\\windows\\escaped.exe", "escaped.exe"},
        {"/etc/escaped", "escaped"},
        {"..", ""},
        {"folder/", ""},
        {"line\nbreak", ""},
    };
    const std::string bytes = ReadFile(package);
    const std::size_t recordAt = bytes.size() - kRecord;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        std::string renamed = bytes;
        renamed.replace(recordAt, 260, std::string(260, '\0'));
        renamed.replace(recordAt, std::string(c.recorded).size(), c.recorded);
        const std::string path = folder_ + "/renamed";
        WriteFile(path, renamed, 0755);
        const std::vector<std::string> before = ListTree(folder_);
        run = extract({path});
        if (*c.written == '\0') {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("give one with -o"), std::string::npos) << run.err;
            EXPECT_EQ(ListTree(folder_), before);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(ReadFile(folder_ + "/out/" + c.written) == payload);
            RemoveTree(folder_ + "/out/" + c.written);
            EXPECT_EQ(ListTree(folder_), before);
        }
    }
}

TEST_F(InspectTool, VersionAndHelpAnswerOnStandardOutput) {
    // The one version of the project, as the build configured it.
    const std::string tool = inspect_;
    const std::string cache = ReadFile(tool.substr(0, tool.rfind('/')) + "/CMakeCache.txt");
    const std::size_t at = cache.find("CMAKE_PROJECT_VERSION:STATIC=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = cache.find('=', at) + 1;
    const std::string version = cache.substr(from, cache.find('\n', from) - from);
    RunResult run = Tool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "tarvex " + version + "\n");

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"pack", "--help"}, {"inspect", "--help"}, {"verify", "-h"}, {"extract", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run = Tool(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind("usage: tarvex ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// Several packages in one run: each is reported, and one that is not sound
// makes the exit code 1 without hiding the others.
TEST_F(InspectTool, SeveralPackagesAreEachReported) {
    WriteFile(folder_ + "/stub", std::string(5000, 's'), 0755);
    const std::string good = Package("good", folder_ + "/stub", std::string(1000, 'p'), false);
    const std::string bad = folder_ + "/bad";
    WriteFile(bad, std::string(2000, 'x'));

    RunResult run = Tool({"verify", good, bad, good});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, good + ": sound\n" + good + ": sound\n");
    EXPECT_EQ(run.err, "tarvex: " + bad + ": no package record found\n");

    run = Tool({"inspect", "--json", good, bad});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> objects = SplitLines(run.out);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    EXPECT_NE(objects[0].find("\"sound\":true"), std::string::npos);
    EXPECT_NE(objects[1].find("\"sound\":false"), std::string::npos);

    run = Tool({"inspect", good, good});
    EXPECT_EQ(run.exitCode, 0);
    const std::string one = Tool({"inspect", good}).out;
    EXPECT_EQ(run.out, one + "\n" + one);
}

// The options a text names: words that begin with "-" and a letter, after a
// blank, a bracket, a bar, a comma or a quote. "--help" and "-h", which
// every command takes, are left out.
std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> options;
    static const std::regex option(R"((?:^|[\s\[|,("])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (name != "--help" && name != "-h") options.insert(name);
    }
    return options;
}

// The part of `text` from `from` to the next `to` (or its end); empty when
// `from` is not there.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return {};
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The man page's roff with its escaped dashes plain.
std::string ManPage() {
    std::string page = ReadFile(std::string(TARVEX_FIXTURES_DIR) + "/../../doc/tarvex.1");
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
    return page;
}

// The options the man page describes for `command`: the items (".TP" and
// the line after it) of its part of COMMANDS.
std::set<std::string> ManPageItems(const std::string& page, const std::string& command, const std::string& next) {
    const std::string part = Between(Between(page, ".SH COMMANDS", ".SH EXIT"), "\n.B " + command + "\n",
                                     next.empty() ? std::string("\n.SH") : "\n.B " + next + "\n");
    std::string items;
    for (std::size_t at = part.find(".TP\n"); at != std::string::npos; at = part.find(".TP\n", at + 1)) {
        const std::size_t line = at + 4;
        items += part.substr(line, part.find('\n', line) - line) + "\n";
    }
    return OptionsIn(items);
}

// Every option of every command is in its --help (usage line and option
// lines), in tarvex --help, in the man page (synopsis and description) and
// in the bash completion: all made or checked against the one table.
TEST_F(InspectTool, EveryOptionIsInTheHelpTheManPageAndTheCompletion) {
    const std::string page = ManPage();
    const std::string completion =
        ReadFile(std::string(TARVEX_FIXTURES_DIR) + "/../../packaging/tarvex.bash-completion");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(completion.empty());
    const std::string overview = Tool({"--help"}).out;
    const std::vector<std::string> commands = {"pack", "inspect", "verify", "extract"};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string& command = commands[i];
        const std::string next = i + 1 < commands.size() ? commands[i + 1] : "";
        SCOPED_TRACE(command);
        const RunResult help = Tool({command, "--help"});
        ASSERT_EQ(help.exitCode, 0);
        const std::set<std::string> usage = OptionsIn(help.out.substr(0, help.out.find("\n\n")));
        std::string left;  // the option lines' left column
        for (const std::string& line : SplitLines(help.out)) {
            if (line.rfind("  -", 0) == 0) left += line.substr(0, 27) + "\n";
        }
        EXPECT_FALSE(usage.empty());
        EXPECT_EQ(OptionsIn(left), usage) << "the option lines and the usage line differ";
        EXPECT_EQ(OptionsIn(Between(overview, "  tarvex " + command + " ", "\n  tarvex ")), usage)
            << "tarvex --help differs";
        EXPECT_EQ(OptionsIn(Between(page, ".B tarvex " + command + "\n", ".br")), usage)
            << "the man page's synopsis differs";
        EXPECT_EQ(ManPageItems(page, command, next), usage) << "the man page's description differs";
        EXPECT_EQ(OptionsIn(Between(completion, "            " + command, ";;")), usage)
            << "the completion differs";
    }
}

TEST_F(InspectTool, UsageErrorsEndWithCodeTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"inspect"},
        {"inspect", "--unknown", "a"},
        {"verify"},
        {"extract"},
        {"extract", "a", "b"},
        {"extract", "-o"},
        {"extract", "--force", "--force", "a"},
        {"pack"},
        {"pack", "a"},
        {"pack", "a", "b", "c"},
        {"pack", "--for", "macos", "a", "b"},
        {"pack", "--stub"},
        {"pack", "--checksum=yes", "a", "b"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult run = Tool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("tarvex", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    }
}

}  // namespace
}  // namespace tarvex_e2e
