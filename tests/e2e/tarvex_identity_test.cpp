// tarvex pack gives a Windows package its product's name, version and icon:
// read back with an independent reader (icoutils' wrestool), signed and
// verified afterwards, installed under wine; the same bytes from Linux and
// from Windows and from one run to the next; odd and hostile input refused
// with a clear message.
#include <cstdlib>

#include "support/folder_signer.h"
#include "support/icon_maker.h"
#include "harness.h"

namespace tarvex_e2e {
namespace {

using tarvex_signing::FolderSigner;

// Where the native tarvex tool lives, read from the TARVEX_NATIVE_TOOL setting; the first identity
// test refuses to go on when it is empty.
std::string NativeTool() { return Setting("TARVEX_NATIVE_TOOL"); }
// The Windows build of the tool, which Tool runs under wine when asked for the Windows side.
std::string WindowsTool() { return Setting("TARVEX_WINDOWS_BUILD") + "/tarvex.exe"; }

// The UTF-16LE form of an ASCII or UTF-8 text's code points below U+10000.
std::string Utf16(const std::string& utf8) {
    // Each code point becomes two bytes, low byte first, so the result can be searched for
    // directly in the raw version record wrestool extracts.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t point = c;
        std::size_t n = 1;
        // A lead byte of 0xE0 or above is read as a three-byte sequence: for 日 (E6 97 A5), (0x6 <<
        // 12) | (0x17 << 6) | 0x25 gives 0x65E5, written as E5 65.
        if (c >= 0xE0) {
            point = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F), n = 3;
        } else if (c >= 0xC0) {
            // A lead byte from 0xC0 takes two bytes: Ω (CE A9) gives (0x0E << 6) | 0x29 = 0x3A9,
            // written as A9 03; ASCII bytes fall through with point = c and n = 1.
            point = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F), n = 2;
        }
        out += static_cast<char>(point & 0xFF);
        out += static_cast<char>(point >> 8);
        i += n;
    }
    return out;
}

// Drives the tarvex tool itself rather than a package, and checks what it writes with wrestool,
// osslsigncode and openssl.
class ToolIdentity : public LauncherTest {
protected:
    // All three programs are looked up through the shell; a test skips instead of failing when any
    // of them is missing.
    static bool HaveTools() {
        return std::system("command -v wrestool >/dev/null 2>&1 && command -v osslsigncode >/dev/null 2>&1 && "
                           "command -v openssl >/dev/null 2>&1") == 0;
    }
    // Its result is spliced straight into the wrestool shell command, so every package name passes
    // through it first.
    std::string Quoted(const std::string& name) const { return tarvex_signing::QuotedIn(testFolder_, name); }
    RunResult Tool(const std::vector<std::string>& args, bool windows = false) {
        // The native tool runs in the test folder with a fixed PATH and a UTF-8 locale, so its
        // messages and its treatment of non-ASCII names do not depend on the machine.
        Command command{{NativeTool()}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}, testFolder_};
        // For the Windows build, the whole command is replaced: wine runs tarvex.exe with wine's
        // own base environment, and the arguments are appended the same way.
        if (windows) command = Command{{Wine().wine(), ZPath(WindowsTool())}, Wine().BaseEnvironment(), testFolder_};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        return RunProcess(command, 120s);
    }
    // What wrestool prints or extracts (its standard output).
    std::string Wrestool(const std::string& args) {
        const std::string out = testFolder_ + "/wrestool.out";
        // The old output is removed first, so a wrestool run that writes nothing yields an empty
        // string rather than the previous run's bytes; wrestool's exit status and stderr are
        // ignored.
        RemoveTree(out);
        std::system(("wrestool " + args + " > '" + out + "' 2>/dev/null").c_str());
        return Exists(out) ? ReadFile(out) : "";
    }
    // The icon as wrestool puts it back together from the package's group
    // and images (it adds zero bytes of its own after the last image).
    bool CarriesIcon(const std::string& package, const std::string& icon) {
        // This extracts without --raw, so wrestool rebuilds a whole .ico file. The check passes
        // only if that file starts with exactly the given icon bytes and everything after them is
        // zero bytes; shorter output fails.
        const std::string back = Wrestool("-x --type=14 --name=1 " + Quoted(package));
        return back.size() >= icon.size() && back.compare(0, icon.size(), icon) == 0 &&
               back.find_first_not_of('\0', icon.size()) == std::string::npos;
    }
    // `package` (in the test folder) signed: the signature and the package
    // verify, and the signed package installs the stand-in installer.
    void SignVerifyAndInstall(const std::string& package) {
        const std::string f = testFolder_ + "/";
        // The certificate and the signed copy, signed.exe, both live in the test folder.
        const FolderSigner signer(testFolder_);
        ASSERT_EQ(signer.MakeCertificate(), 0);
        ASSERT_EQ(signer.Sign(package, "signed.exe"), 0);
        EXPECT_EQ(signer.Verify("signed.exe"), 0);
        // tarvex verify must still accept the package once the signature has been added to it.
        const RunResult run = Tool({"verify", f + "signed.exe"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        ::chmod((f + "signed.exe").c_str(), 0755);
        const Profile profile = MakeProfile();
        const std::string record = f + "record.txt";
        const RunResult install =
            RunChecked(f + "signed.exe", {"/quiet"}, profile, InstallerEnvironment({record, "", 0}));
        EXPECT_EQ(install.exitCode, 0) << install.err;
        EXPECT_TRUE(ReadRecord(record).finished);
        // The installed Tarvex.exe must be byte for byte the setup.exe that was packed.
        EXPECT_TRUE(ReadFile(profile.roaming + "/Tarvex.exe") == ReadFile(f + "setup.exe"));
    }
    // Builds the arguments only and does not run them: pack for windows, the identity options as
    // given, then setup.exe and the target, both in the test folder.
    std::vector<std::string> Pack(const std::vector<std::string>& identity, const std::string& target) {
        std::vector<std::string> args{"pack", "--for", "windows"};
        args.insert(args.end(), identity.begin(), identity.end());
        args.insert(args.end(), {testFolder_ + "/setup.exe", testFolder_ + "/" + target});
        return args;
    }
};

TEST_P(ToolIdentity, PackageCarriesTheProductsIdentityAndStaysAPackage) {
    if (!HaveTools()) GTEST_SKIP() << "wrestool (icoutils), osslsigncode and openssl are needed";
    ASSERT_FALSE(NativeTool().empty()) << "TARVEX_NATIVE_TOOL is not set";
    const std::string f = testFolder_ + "/";
    CopyFile(FakeInstaller(), f + "setup.exe", 0755);
    const std::string icon = tarvex_icons::SampleIcon();
    WriteFile(f + "product.ico", icon);
    // Latin, Greek and Japanese letters plus an en dash, so the UTF-16 conversion is exercised for
    // two- and three-byte sequences.
    const std::string name = "Zeitmesser Pro – Ωmega 日本";
    WriteFile(f + "identity.json",
              "{\"icon\": \"product.ico\", \"product-name\": \"" + name +
                  "\",\n \"product-version\": \"v2.5.1-beta\", \"company\": \"Uhrwerk GmbH\",\n"
                  " \"copyright\": \"\\u00a9 2026 Uhrwerk\"}\n");
    const std::vector<std::string> identity{"--identity", f + "identity.json", "--description", "Zeit messen"};

    RunResult run = Tool(Pack(identity, "product.exe"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("wrote ", 0), 0u) << run.out;
    const std::string package = ReadFile(f + "product.exe");
    MakeFolders(f + "again");
    // A second run into another folder must give the same bytes, so neither the time nor the
    // output path can enter the package.
    run = Tool(Pack(identity, "again/product.exe"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(f + "again/product.exe") == package) << "the same inputs gave other bytes";
    // The Windows build, given wine paths to the same inputs, rewrites product.exe and must match
    // the native tool's bytes.
    run = Tool({"pack", "--for", "windows", "--identity", ZPath(f + "identity.json"), "--description", "Zeit messen",
                ZPath(f + "setup.exe"), ZPath(f + "product.exe")},
               true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(f + "product.exe") == package) << "tarvex.exe wrote other bytes";

    // Read back by an independent reader.
    const std::string list = Wrestool("-l " + Quoted("product.exe"));
    // Each resource the package must carry: three icon images, the icon group, the version record
    // and the manifest.
    for (const char* line : {"--type=3 --name=1 ", "--type=3 --name=2 ", "--type=3 --name=3 ",
                             "--type=14 --name=1 ", "--type=16 --name=1 ", "--type=24 --name=1 "}) {
        EXPECT_NE(list.find(line), std::string::npos) << line << " missing from\n" << list;
    }
    EXPECT_TRUE(CarriesIcon("product.exe", icon)) << "the icon differs";
    // The raw third image must equal a 256-pixel PNG built the same way, so the PNG is stored as
    // it is rather than converted.
    EXPECT_TRUE(Wrestool("-x --raw --type=3 --name=3 " + Quoted("product.exe")) == tarvex_icons::PngImage(256, 0x2060C0))
        << "the 256-pixel PNG image differs";
    const std::string version = Wrestool("-x --raw --type=16 " + Quoted("product.exe"));
    // Both the plain "2.5.1" and the full "v2.5.1-beta" must appear, next to the names, the
    // description and the file name.
    for (const std::string& text : {name, std::string("2.5.1"), std::string("v2.5.1-beta"), std::string("Uhrwerk GmbH"),
                                    std::string("Zeit messen"), std::string("\xC2\xA9 2026 Uhrwerk"),
                                    std::string("product.exe"), std::string("ProductName")}) {
        EXPECT_NE(version.find(Utf16(text)), std::string::npos) << text << " is not in the version record";
    }
    // The fixed version numbers are found by this marker; the comparison below skips eight bytes
    // from it to reach the sixteen version bytes.
    const std::size_t fixed = version.find("\xBD\x04\xEF\xFE");
    ASSERT_NE(fixed, std::string::npos);
    // 2.5.1.0: file version MS (5, 2) and LS (0, 1), then the product version.
    EXPECT_EQ(version.substr(fixed + 8, 16), std::string("\x05\x00\x02\x00\x00\x00\x01\x00", 8) +
                                                 std::string("\x05\x00\x02\x00\x00\x00\x01\x00", 8));
    // With no elevation asked for, the manifest must come out exactly as in the bare launcher.
    EXPECT_TRUE(Wrestool("-x --type=24 " + Quoted("product.exe")) ==
                Wrestool("-x --type=24 '" + BareLauncher() + "'"))
        << "the manifest changed";

    // Signed afterwards: the signature and the package verify, and it installs.
    SignVerifyAndInstall("product.exe");
}

// A per-user product: the manifest asks for the invoking user's rights,
// the rest of it the launcher's; the new texts are in the version record;
// inspect shows the level; signed, verified and installed under wine.
TEST_P(ToolIdentity, PerUserPackageAsksForNoElevationAndInstalls) {
    if (!HaveTools()) GTEST_SKIP() << "wrestool (icoutils), osslsigncode and openssl are needed";
    const std::string f = testFolder_ + "/";
    CopyFile(FakeInstaller(), f + "setup.exe", 0755);
    MakeFolders(f + "conf");
    WriteFile(f + "conf/identity.json",
              "{\"product-name\": \"Zeitmesser Pro\", \"elevation\": \"asinvoker\",\n"
              " \"trademarks\": \"Zeitmesser\\u2122 is ours\", \"internal-name\": \"zeitmesser\"}\n");
    RunResult run = Tool(Pack({"--identity", f + "conf/identity.json"}, "product.exe"));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string launcherManifest = Wrestool("-x --raw --type=24 '" + BareLauncher() + "'");
    std::string expected = launcherManifest;
    // The launcher's own manifest must ask for administrator rights; that attribute is 28
    // characters long and is the only part replaced to form the expected manifest.
    const std::size_t level = expected.find("level=\"requireAdministrator\"");
    ASSERT_NE(level, std::string::npos) << launcherManifest;
    expected.replace(level, 28, "level=\"asInvoker\"");
    EXPECT_EQ(Wrestool("-x --raw --type=24 " + Quoted("product.exe")), expected);
    const std::string version = Wrestool("-x --raw --type=16 " + Quoted("product.exe"));
    for (const std::string& text : {std::string("LegalTrademarks"), std::string("Zeitmesser\xE2\x84\xA2 is ours"),
                                    std::string("InternalName"), std::string("zeitmesser")}) {
        EXPECT_NE(version.find(Utf16(text)), std::string::npos) << text << " is not in the version record";
    }
    run = Tool({"inspect", f + "product.exe"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // inspect's text output aligns each value after a padded label, and the new texts must appear
    // in this order.
    EXPECT_NE(run.out.find("\ntrademarks     \"Zeitmesser\xE2\x84\xA2 is ours\"\ninternal name  \"zeitmesser\"\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nelevation      asInvoker\n"), std::string::npos) << run.out;
    run = Tool({"inspect", "--json", f + "product.exe"});
    EXPECT_NE(run.out.find("\"internal_name\":\"zeitmesser\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"elevation\":\"asInvoker\""), std::string::npos) << run.out;

    // Only the level asked for: the launcher's version record stays.
    run = Tool(Pack({"--elevation", "highestAvailable"}, "elevated.exe"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Wrestool("-x --raw --type=16 " + Quoted("elevated.exe")) ==
                Wrestool("-x --raw --type=16 '" + BareLauncher() + "'"));
    EXPECT_NE(Wrestool("-x --raw --type=24 " + Quoted("elevated.exe")).find("level=\"highestAvailable\""),
              std::string::npos);

    // The asInvoker package, not elevated.exe, is the one signed and installed.
    SignVerifyAndInstall("product.exe");
}

TEST_P(ToolIdentity, OddAndHostileInput) {
    // Only wrestool is needed here, because nothing is signed.
    if (!HaveTools()) GTEST_SKIP() << "wrestool (icoutils) is needed";
    const std::string f = testFolder_ + "/";
    CopyFile(FakeInstaller(), f + "setup.exe", 0755);
    WriteFile(f + "text.ico", "this is no icon\n");
    std::string outside = tarvex_icons::IconFile({{16, tarvex_icons::BitmapImage(16, 0xFF0000)}});
    // Index 18 is the six-byte icon directory header plus twelve bytes into the first image entry.
    outside[6 + 12] = '\x7F';  // the image's offset past the end
    WriteFile(f + "outside.ico", outside);
    WriteFile(f + "png256.ico", tarvex_icons::IconFile({{256, tarvex_icons::PngImage(256, 0x00A000)}}));
    WriteFile(f + "bad.json", "{\"product-name\": 5}");
    WriteFile(f + "unknown.json", "{\"colour\": \"red\"}");
    // Each refused case must leave this non-package file untouched, which is checked after every
    // case.
    WriteFile(f + "package.exe", "yesterday's package");
    // One character over the 256-character limit on names.
    const std::string longName(257, 'x');

    struct Case {
        const char* name;
        std::vector<std::string> identity;
        int exitCode;
        // Only the start of stderr is compared, so longer messages such as the list of members can
        // be cut short here. Option errors exit with 2, bad file contents with 1.
        std::string err;  // its start
    };
    const std::vector<Case> cases = {
        {"an .ico that is none", {"--icon", f + "text.ico"}, 1,
         "tarvex: " + f + "text.ico: is not an icon file (.ico): it does not start with an icon directory\n"},
        {"an image outside the file", {"--icon", f + "outside.ico"}, 1,
         "tarvex: " + f + "outside.ico: is not an icon file (.ico): its image 1 lies outside the file\n"},
        {"a name over 256 characters", {"--product-name", longName}, 2,
         "tarvex pack: the product name is longer than 256 characters"},
        {"a control character", {"--company", "Line\nbreak"}, 2, "tarvex pack: the company holds a control character"},
        {"not UTF-8", {"--product-name", "caf\xE9"}, 2, "tarvex pack: the product name is not valid UTF-8"},
        {"a version number over 65535", {"--product-version", "1.70000"}, 2,
         "tarvex pack: the product version has a number over 65535"},
        {"an identity file with a number", {"--identity", f + "bad.json"}, 1,
         "tarvex: " + f + "bad.json:1:18: \"product-name\" needs a text in double quotes, not a number: write \"5\"\n"},
        {"an identity file with an unknown name", {"--identity", f + "unknown.json"}, 1,
         "tarvex: " + f + "unknown.json:1:2: \"colour\" is no identity member (icon, product-name, "},
        {"a Linux package", {"--for", "linux", "--product-name", "X"}, 2,
         "tarvex pack: --product-name gives a Windows package its identity, and this package is for linux: use "
         "--for windows, or leave --product-name out"},
        {"a Linux package by default", {"--for", "", "--elevation", "asInvoker"}, 2,
         "tarvex pack: --elevation gives a Windows package its identity, and this package is for linux: add "
         "--for windows"},
        {"an unknown elevation", {"--elevation", "admin"}, 2,
         "tarvex pack: unknown level 'admin' for --elevation (requireAdministrator, highestAvailable, asInvoker)"},
        {"trademarks with a control character", {"--trademarks", "TM\t"}, 2,
         "tarvex pack: the trademarks text holds a control character"},
        {"an internal name over 256 characters", {"--internal-name", longName}, 2,
         "tarvex pack: the internal name is longer than 256 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // --force: the old file is no package, and only the identity may be
        // what refuses the pack.
        std::vector<std::string> args{"pack", "--force"};
        // Cases that begin with --for pick the target themselves; every other case is packed for
        // windows.
        if (c.identity.front() != "--for") args.insert(args.end(), {"--for", "windows"});
        // "--for" "": this system's launcher, linux.
        const std::size_t skip = c.identity.front() == "--for" && c.identity[1].empty() ? 2 : 0;
        // The iterator offset needs a signed type, hence the cast of skip.
        args.insert(args.end(), c.identity.begin() + static_cast<std::ptrdiff_t>(skip), c.identity.end());
        args.insert(args.end(), {f + "setup.exe", f + "package.exe"});
        const RunResult run = Tool(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
        EXPECT_EQ(ReadFile(f + "package.exe"), "yesterday's package");
    }

    // Accepted: a 256-pixel PNG image, and a version without numbers (0.0.0.0).
    const RunResult run = Tool(Pack({"--icon", f + "png256.ico", "--product-version", "nightly"}, "odd.exe"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(CarriesIcon("odd.exe", ReadFile(f + "png256.ico")));
    const std::string version = Wrestool("-x --raw --type=16 " + Quoted("odd.exe"));
    const std::size_t fixed = version.find("\xBD\x04\xEF\xFE");
    ASSERT_NE(fixed, std::string::npos);
    // A version with no numbers leaves all sixteen fixed version bytes zero.
    EXPECT_EQ(version.substr(fixed + 8, 16), std::string(16, '\0'));
    // The version text itself is still stored as given.
    EXPECT_NE(version.find(Utf16("nightly")), std::string::npos);
}

// Instantiated for the Wine flavor only, so the packages these tests run go through the harness's
// Wine setup.
INSTANTIATE_TEST_SUITE_P(Flavors, ToolIdentity, ::testing::Values(Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
