// tarvex inspect and verify as a release engineer runs them, and the
// "/CHECKSUM" pack switch end to end: what the tool prints for fresh, signed,
// digest-carrying, hostile and damaged packages, its exit codes, and a digest
// that stops a damaged payload from being started.
#include <cstdlib>
#include <optional>

#include "support/signed_package.h"
#include "tarvex_tool_fixture.h"

namespace tarvex_e2e {
namespace {

// Offset of the reserved field inside the kRecord-byte record, counted from the record's first
// byte; the record is the last kRecord bytes of an unsigned package.
constexpr std::size_t kReservedAt = 540;

// The reserved field of the record at the end of an unsigned package.
std::string ReservedField(const std::string& package) {
    // Reads the field as C text, so it ends at its first zero byte and an all-zero field comes
    // back as "". For example, a 6842-byte package has its record at 6234 and this field at 6774.
    // The arithmetic holds only when the record ends the file, so a signed package must be read
    // before signing.
    const std::string bytes = ReadFile(package);
    return std::string(bytes.c_str() + bytes.size() - kRecord + kReservedAt);
}

bool IsDigestText(const std::string& text) {
    // 39 characters are the 7 of "xxh128:" and 32 digits after it. The digits must be lowercase
    // hex, so an uppercase digest is rejected.
    if (text.size() != 39 || text.compare(0, 7, "xxh128:") != 0) return false;
    return text.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
}

void Overwrite(const std::string& path, std::size_t at, const std::string& bytes) {
    std::string all = ReadFile(path);
    // Replaces exactly bytes.size() bytes, so the file keeps its length and every later offset
    // stays valid. It is rewritten with mode 0755 so the damaged package can still be run.
    all.replace(at, bytes.size(), bytes);
    WriteFile(path, all, 0755);
}

// ------------------------------------------------ /CHECKSUM, end to end

class ChecksumRoad : public LauncherTest {};

// Packs one fake installer twice, plain and with /CHECKSUM, so the two outputs can be compared
// byte for byte before the checked one is run sound and then damaged.
TEST_P(ChecksumRoad, DigestIsStoredAndAPayloadDamagedLaterIsNeverStarted) {
    const Profile profile = MakeProfile();
    // Under wine the packages carry the .exe suffix.
    const std::string suffix = IsWine() ? ".exe" : "";
    const std::string plain = testFolder_ + "/plain" + suffix;
    const std::string checked = testFolder_ + "/checked" + suffix;
    ASSERT_EQ(Pack(FakeInstaller(), plain, profile).exitCode, 0);
    // The /CHECKSUM package is built by the bare launcher itself. Its standard output must be
    // exactly the pack progress expected for this flavor.
    const RunResult pack =
        RunChecked(BareLauncher(),
                   {"/COMPRESS", "/CHECKSUM", "/SOURCE_FILE", Arg(FakeInstaller()), "/TARGET_FILE", Arg(checked)},
                   profile);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_EQ(pack.out, PackProgress(GetParam()));

    // The switch changes the reserved field and nothing else.
    const std::string digest = ReservedField(checked);
    EXPECT_TRUE(IsDigestText(digest)) << digest;
    // The plain package's field starts with a zero byte, so no digest is stored without the
    // switch.
    EXPECT_EQ(ReservedField(plain), "");
    std::string withoutDigest = ReadFile(checked);
    const std::size_t field = withoutDigest.size() - kRecord + kReservedAt;
    // Zeroes the digest's bytes in a copy of the checked package. That copy must then equal the
    // plain package, which proves the digest is the only difference.
    withoutDigest.replace(field, digest.size(), std::string(digest.size(), '\0'));
    EXPECT_TRUE(withoutDigest == ReadFile(plain)) << "more than the reserved field differs";

    // A sound package installs as before.
    const std::string record = testFolder_ + "/record.txt";
    RunResult run = RunChecked(checked, {"/quiet"}, profile, InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The fake installer writes its record file as it runs; finished shows that it ran to its end.
    EXPECT_TRUE(ReadRecord(record).finished);

    // One payload byte changed after packing: refused, nothing started, and
    // no staged installer left behind.
    const std::string staged = profile.roaming + "/Tarvex.exe";
    // Clears what the sound run left, so the Exists checks below see only what the damaged run
    // does.
    RemoveTree(staged);
    RemoveTree(record);
    // A package starts with the bare launcher as its stub, so this byte lies 100 bytes into the
    // payload. With a 200000-byte launcher it is byte 200100.
    const std::size_t payloadAt = ReadFile(BareLauncher()).size() + 100;
    const char original = ReadFile(checked)[payloadAt];
    // XOR with the nonzero 0x5A always changes the byte and keeps the length.
    Overwrite(checked, payloadAt, std::string(1, static_cast<char>(original ^ 0x5A)));
    run = RunChecked(checked, {"/quiet"}, profile, InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(run.exitCode, 1);
    // Standard output is the normal install progress, so the refusal is reported only on standard
    // error.
    EXPECT_EQ(run.out, InstallProgress(GetParam()));
    const std::vector<std::string> report = SplitLines(run.err);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "The file is invalid [CPackageFile::UnPackageFile]");
    EXPECT_FALSE(Exists(record)) << "the damaged installer was started";
    EXPECT_FALSE(Exists(staged)) << "the damaged installer was left behind";
}

// Runs the test once natively and once under wine; FlavorName names each instance.
INSTANTIATE_TEST_SUITE_P(Flavors, ChecksumRoad, ::testing::Values(Flavor::Native, Flavor::Wine),
                         FlavorName);

// ------------------------------------------------- the reading commands
TEST_F(InspectTool, FreshPackageIsDescribedAsTextAndAsJson) {
    const std::string stub = std::string(5000, 's');
    WriteFile(folder_ + "/stub", stub, 0755);
    // The sizes fix every number in the report: the payload sits at 5000, the record at 5000 +
    // 1234 = 6234, and the file is 6234 + 608 = 6842 bytes.
    const std::string package = Package("fresh", folder_ + "/stub", std::string(1234, 'p'), false);

    RunResult run = Tool({"inspect", package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "package        " + package + " (6842 bytes)\n"
              "record         at byte 6234 (608 bytes)\n"
              "payload        \"setup.exe\", 1234 bytes at byte 5000\n"
              "stub           5000 bytes\n"
              "after trailer  0 bytes\n"
              "digest         none\n"
              "system         unknown\n"
              "launcher       unknown (the stub carries no TarvexSetup launcher mark)\n"
              "result         sound\n");

    // The JSON report carries the same facts. Absent parts are null, or "none" for trailing and
    // digest.
    run = Tool({"inspect", "--json", package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"package\":\"" + package + "\",\"size\":6842,\"sound\":true,\"problem\":null,"
              "\"record_offset\":6234,\"payload\":{\"name\":\"setup.exe\",\"size\":1234,\"offset\":5000},"
              "\"stub_length\":5000,\"trailing_bytes\":0,\"trailing\":\"none\",\"certificate_table\":null,"
              "\"digest\":\"none\",\"digest_value\":null,\"identity\":null,\"elevation\":null,\"system\":\"unknown\","
              "\"launcher_version\":null}\n");

    // Bytes appended by something else are counted and named, not refused:
    // the launcher still finds its record behind them.
    WriteFile(package, ReadFile(package) + "appended", 0755);
    // The 8 counted bytes are the length of "appended".
    run = Tool({"inspect", package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("after trailer  8 bytes: not a PE certificate table\n"), std::string::npos) << run.out;
}

// A hostile package's payload name cannot drive the terminal or fake a line
// of the report, and the JSON stays valid UTF-8 whatever the name's bytes.
TEST_F(InspectTool, HostileNameIsEscapedInTextAndValidInJson) {
    WriteFile(folder_ + "/stub", std::string(100, 's'), 0755);
    // A 100-byte stub and a 10-byte payload put the record at byte 110.
    const std::string package = Package("hostile", folder_ + "/stub", std::string(10, 'p'), false);
    // Holds terminal escapes, a carriage return, a newline followed by a fake report line, a
    // quote, a backslash and high bytes. Only the final two-byte sequence before ".exe" passes
    // through raw in both reports.
    const std::string name =
        "set\x1b[2J\x07\rresult         sound\n\"\\\xF5\x80\x80\xFF\xC2\x9B\xC3\xA9.exe";
    // Writes the name, with its zero terminator, over the record's first bytes. The report still
    // reads "setup.exe"'s place as this name, 10 bytes at byte 100.
    Overwrite(package, 110, name + '\0');

    RunResult run = Tool({"inspect", package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("payload        \"set\\x1B[2J\\x07\\x0Dresult         sound\\x0A\\\"\\\\"
                           "\\xF5\\x80\\x80\\xFF\\xC2\\x9B\xC3\xA9.exe\", 10 bytes at byte 100\n"),
              std::string::npos)
        << run.out;
    // The length 5 keeps the constructor from stopping early; none of these raw bytes may reach
    // standard output.
    EXPECT_EQ(run.out.find_first_of(std::string("\x1b\x07\r\xF5\xFF", 5)), std::string::npos) << run.out;
    // Nine lines, as for a fresh package, show that the name's newline and carriage return did not
    // split the report.
    EXPECT_EQ(SplitLines(run.out).size(), 9u) << run.out;

    const std::string payloadLine = SplitLines(run.out).at(2);

    // The Windows build of the tool prints the same line under wine.
    std::string why;
    // Get returns null, with a reason in `why`, when there is no wine prefix. The cross-check is
    // then skipped without failing.
    if (WinePrefix* wine = WinePrefix::Get(why); wine != nullptr) {
        const std::string tool = Setting("TARVEX_WINDOWS_BUILD") + "/tarvex.exe";
        ASSERT_TRUE(Exists(tool)) << tool;
        const RunResult underWine = RunProcess(
            Command{{wine->wine(), ZPath(tool), "inspect", ZPath(package)}, wine->BaseEnvironment(), folder_}, 120s);
        EXPECT_EQ(underWine.exitCode, 0) << underWine.err;
        const std::vector<std::string> lines = SplitLines(underWine.out);
        ASSERT_EQ(lines.size(), 9u) << underWine.out;
        EXPECT_EQ(lines[2], payloadLine);
    }

    run = Tool({"inspect", "--json", package});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"name\":\"set\\u001b[2J\\u0007\\u000dresult         sound\\u000a\\\"\\\\"
                           "\\u00f5\\u0080\\u0080\\u00ff\xC2\x9B\xC3\xA9.exe\""),
              std::string::npos)
        << run.out;
}

TEST_F(InspectTool, SignedPackageWithDigestIsSoundAndItsTableExact) {
    const std::string launcher = WindowsLauncher();
    if (launcher.empty()) GTEST_SKIP() << "the Windows launcher is not built";
    // A Windows program's headers (a package's system must be able to start
    // its payload), 12345 bytes in all: odd, so the signer pads.
    std::string payload(12345, 'q');
    // Zeroes 0x98 bytes, the 0x80 header offset plus the 4-byte signature and the 20-byte COFF
    // header, before setting the few fields read.
    payload.replace(0, 0x98, std::string(0x98, '\0'));
    payload.replace(0, 2, "MZ");
    // The e_lfanew field at 0x3C points at the PE header at 0x80.
    payload[0x3C] = static_cast<char>(0x80);
    payload.replace(0x80, 4, std::string("PE\0\0", 4));
    // Machine 0x8664, stored little-endian.
    payload[0x80 + 4] = 0x64;  // for x64
    payload[0x80 + 5] = static_cast<char>(0x86);
    payload[0x80 + 22] = 0x02;  // an executable image, no DLL
    const std::string package = Package("package.exe", launcher, payload, true);
    const std::string signedPackage = folder_ + "/signed.exe";
    if (!Sign(package, signedPackage)) GTEST_SKIP() << "osslsigncode and openssl are needed";

    const std::uint64_t stub = ReadFile(launcher).size();
    // trailerEnd is where the unsigned package ended. The signer places the certificate table at
    // the next multiple of 8: for example, 212949 rounds to 212952 after 3 zero bytes.
    const std::uint64_t trailerEnd = stub + payload.size() + kRecord;
    const std::uint64_t length = ReadFile(signedPackage).size();
    const std::uint64_t tableAt = (trailerEnd + 7) / 8 * 8;
    // Read from the unsigned package, because in the signed one the certificate table follows the
    // record and ReservedField counts from the file's end.
    const std::string digest = ReservedField(package);
    ASSERT_TRUE(IsDigestText(digest)) << digest;

    const RunResult run = Tool({"inspect", signedPackage});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // n counts everything after the trailer, which is the zero padding plus the table.
    const std::string n = std::to_string(length - trailerEnd);
    EXPECT_EQ(run.out,
              "package        " + signedPackage + " (" + std::to_string(length) + " bytes)\n"
              "record         at byte " + std::to_string(stub + payload.size()) + " (608 bytes)\n"
              "payload        \"setup.exe\", 12345 bytes at byte " + std::to_string(stub) + "\n"
              "stub           " + std::to_string(stub) + " bytes\n"
              "elevation      requireAdministrator\n"
              "after trailer  " + n + " bytes: exactly a PE certificate table (at byte " +
                  std::to_string(tableAt) + ", " + std::to_string(length - tableAt) + " bytes, after " +
                  std::to_string(tableAt - trailerEnd) + " zero padding bytes)\n"
              "digest         verified (" + digest + ")\n"
              "system         windows\n"
              "launcher       TarvexSetup " + ProjectVersion(inspect_) + "\n"
              "result         sound\n");
    const RunResult verify = Tool({"verify", signedPackage});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    // verify prints only one line, naming the file and its verdict.
    EXPECT_EQ(verify.out, signedPackage + ": sound\n");

    // extract writes the payload and starts nothing.
    const RunResult extract = Tool({"extract", "-o", folder_ + "/out.exe", signedPackage});
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(extract.out, "wrote " + folder_ + "/out.exe (12345 bytes)\n");
    // The extracted file must equal the payload byte for byte.
    EXPECT_TRUE(ReadFile(folder_ + "/out.exe") == payload);

    // The Windows build of the tool says the same under wine.
    std::string why;
    WinePrefix* wine = WinePrefix::Get(why);
    // Without wine the test ends here as passed.
    if (wine == nullptr) return;
    const std::string tool = Setting("TARVEX_WINDOWS_BUILD") + "/tarvex.exe";
    ASSERT_TRUE(Exists(tool)) << tool;
    const RunResult underWine =
        RunProcess(Command{{wine->wine(), ZPath(tool), "inspect", ZPath(signedPackage)}, wine->BaseEnvironment(), folder_}, 120s);
    EXPECT_EQ(underWine.exitCode, 0) << underWine.err;
    // The first line is dropped, since under wine the package path is printed in its translated
    // form. The rest must match after the carriage returns of the Windows console output are
    // removed.
    const std::string expected = run.out.substr(run.out.find('\n') + 1);
    const std::size_t second = underWine.out.find('\n');
    ASSERT_NE(second, std::string::npos) << underWine.out;
    std::string rest = underWine.out.substr(second + 1);
    std::erase(rest, '\r');
    EXPECT_EQ(rest, expected);
}

// Each damaged file: exit code 1, one line on standard error naming the
// file and the cause, and the cause in the report's last line.
TEST_F(InspectTool, DamagedFilesAreRefusedWithTheirReason) {
    const std::string launcher = WindowsLauncher();
    if (launcher.empty()) GTEST_SKIP() << "the Windows launcher is not built";
    // 70001 bytes keep the damaged offsets below, stub + 500 and stub + 1000, inside the payload.
    const std::string payload(70001, 'r');
    const std::string package = Package("package.exe", launcher, payload, true);
    const std::string signedPackage = folder_ + "/signed.exe";
    if (!Sign(package, signedPackage)) GTEST_SKIP() << "osslsigncode and openssl are needed";
    const std::string signedBytes = ReadFile(signedPackage);
    const std::size_t stub = ReadFile(launcher).size();
    const std::size_t recordAt = stub + payload.size();

    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::string flipped = signedBytes;
    // Damages one payload bit of the signed file, so only the stored digest can catch it.
    flipped[stub + 500] ^= 0x01;
    std::string offsetMoved = ReadFile(package);
    // Flips one bit of the unsigned package's record at byte 272, which moves its data offset so
    // the payload no longer ends where the record starts.
    offsetMoved[recordAt + 272] ^= 0x10;  // ullDataOffset
    // Each case pairs its bytes with the reason text the tool must give. Several damaged
    // signatures share the certificate-table reason.
    const std::vector<Case> cases = {
        {"payload byte changed after signing", flipped, "the payload does not match its digest"},
        {"signature cut short", signedBytes.substr(0, signedBytes.size() - 100),
         "the PE header names a certificate table"},
        {"signature cut off, header kept", signedBytes.substr(0, recordAt + kRecord),
         "the PE header names a certificate table"},
        {"payload and record planted in the table",
         tarvex_signing::PlantRecordInCertificateTable(signedBytes, std::string(3000, 'E')),
         "the PE header names a certificate table"},
        {"bytes put in the table after the signature",
         tarvex_signing::PlantRecordInCertificateTable(signedBytes, std::string(3000, 'E'))
             .substr(0, signedBytes.size()) + std::string(3000, 'E') + std::string(kRecord, '\0'),
         "the certificate table holds bytes that are not its signatures"},
        {"cut inside the trailer", signedBytes.substr(0, recordAt + 300), "no package record found"},
        {"cut inside the payload", signedBytes.substr(0, stub + 1000), "no package record found"},
        {"bare launcher", ReadFile(launcher), "no package record found"},
        {"shorter than a record", std::string(100, 'x'), "the file is shorter than a record (608 bytes)"},
        {"offset in the record moved", offsetMoved, "does not end where the record starts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ + "/damaged.exe";
        // Every case reuses one path, so each write replaces the previous case's file.
        WriteFile(path, c.bytes, 0755);
        RunResult run = Tool({"inspect", path});
        EXPECT_EQ(run.exitCode, 1);
        // Standard error must be one line, starting "tarvex: ", then the path and the cause.
        EXPECT_EQ(run.err.rfind("tarvex: " + path + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
        // inspect still prints its report and ends it with the damaged verdict.
        EXPECT_NE(run.out.find("result         damaged: "), std::string::npos) << run.out;

        run = Tool({"verify", path});
        EXPECT_EQ(run.exitCode, 1);
        // verify prints nothing on standard output for a damaged file.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
        run = Tool({"inspect", "--json", path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("\"sound\":false"), std::string::npos) << run.out;

        run = Tool({"extract", "-o", folder_ + "/out.exe", path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // A refused extract must leave no partial payload file behind.
        EXPECT_FALSE(Exists(folder_ + "/out.exe"));
    }
    const RunResult missing = Tool({"inspect", folder_ + "/missing.exe"});
    EXPECT_EQ(missing.exitCode, 1);
    // A missing file also exits with 1, naming why it could not be read.
    EXPECT_NE(missing.err.find("cannot open the file"), std::string::npos) << missing.err;
}
}  // namespace
}  // namespace tarvex_e2e
