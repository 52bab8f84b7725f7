// The Windows launcher as a file: what the loader, the elevation prompt and
// Explorer read from it. The launcher runs elevated from a download folder,
// so it must be a hardened GUI program that loads only system DLLs, asks for
// administrator rights, runs with the UTF-8 code page and says what it is.
#include <gtest/gtest.h>

#include "harness.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kPe32Plus = 0x20b;
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kHighEntropyVa = 0x0020;
constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kNxCompat = 0x0100;
constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kResourceTypeManifest = 24;
constexpr std::uint32_t kProcessManifestId = 1;  // the manifest the loader reads for an .exe
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `KEY:TYPE=value` from a CMake cache, or empty.
std::string CacheValue(const std::string& cache, const std::string& key) {
    std::istringstream lines(cache);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + ":", 0) != 0) continue;
        const size_t equals = line.find('=');
        if (equals != std::string::npos) return line.substr(equals + 1);
    }
    return std::string();
}

std::string Utf16(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// A bounds-checked reader of the headers, sections and resources of a PE32+
// image held in memory. Any read outside the file fails the test.
class PeImage {
public:
    explicit PeImage(std::string bytes) : bytes_(std::move(bytes)) {}

    bool Parse() {
        if (bytes_.size() < 0x40 || bytes_.compare(0, 2, "MZ") != 0) return false;
        pe_ = U32(0x3c);
        if (pe_ + 24 > bytes_.size() || bytes_.compare(pe_, 4, std::string("PE\0\0", 4)) != 0) return false;
        optional_ = pe_ + 24;
        const std::uint16_t sections = U16(pe_ + 6);
        size_t section = optional_ + U16(pe_ + 20);
        for (std::uint16_t i = 0; i < sections; ++i, section += 40) {
            Section s;
            s.name = bytes_.substr(section, 8);
            s.name.resize(s.name.find('\0') == std::string::npos ? 8 : s.name.find('\0'));
            s.virtualSize = U32(section + 8);
            s.virtualAddress = U32(section + 12);
            s.rawSize = U32(section + 16);
            s.rawOffset = U32(section + 20);
            sections_.push_back(s);
        }
        return true;
    }

    std::uint16_t Machine() const { return U16(pe_ + 4); }
    std::uint32_t SymbolTablePointer() const { return U32(pe_ + 12); }
    std::uint32_t SymbolCount() const { return U32(pe_ + 16); }
    std::uint16_t OptionalMagic() const { return U16(optional_); }
    std::uint16_t Subsystem() const { return U16(optional_ + 68); }
    std::uint16_t DllCharacteristics() const { return U16(optional_ + 70); }

    // Data directory `index` (2 resources, 5 base relocations): RVA and size.
    std::pair<std::uint32_t, std::uint32_t> Directory(std::uint32_t index) const {
        if (index >= U32(optional_ + 108)) return {0, 0};
        const size_t entry = optional_ + 112 + index * 8;
        return {U32(entry), U32(entry + 4)};
    }

    std::vector<std::string> SectionNames() const {
        std::vector<std::string> names;
        for (const Section& s : sections_) names.push_back(s.name);
        return names;
    }

    // The data of resource type/id (first language), or nothing.
    std::optional<std::string> Resource(std::uint32_t type, std::uint32_t id) const {
        const std::uint32_t root = RvaToOffset(Directory(2).first);
        if (root == 0) return std::nullopt;
        const auto typeEntry = FindEntry(root, type);
        if (!typeEntry) return std::nullopt;
        const auto nameEntry = FindEntry(root + *typeEntry, id);
        if (!nameEntry) return std::nullopt;
        const auto languageEntry = FindEntry(root + *nameEntry, std::nullopt);
        if (!languageEntry) return std::nullopt;
        const size_t data = root + *languageEntry;  // a data entry: RVA, size
        const std::uint32_t offset = RvaToOffset(U32(data));
        const std::uint32_t size = U32(data + 4);
        if (offset == 0 || size_t{offset} + size > bytes_.size()) return std::nullopt;
        return bytes_.substr(offset, size);
    }

private:
    struct Section {
        std::string name;
        std::uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
    };

    std::uint16_t U16(size_t at) const {
        if (at + 2 > bytes_.size()) throw std::out_of_range("PE read past the end");
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                          static_cast<unsigned char>(bytes_[at + 1]) << 8);
    }
    std::uint32_t U32(size_t at) const {
        return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
    }

    std::uint32_t RvaToOffset(std::uint32_t rva) const {
        for (const Section& s : sections_) {
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
                return s.rawOffset + (rva - s.virtualAddress);
            }
        }
        return 0;
    }

    // In the resource directory at file offset `directory`, the
    // entry with numeric `id` (any entry when none is given): the offset,
    // relative to the resource root, that the entry points to.
    std::optional<std::uint32_t> FindEntry(size_t directory, std::optional<std::uint32_t> id) const {
        const size_t count = size_t{U16(directory + 12)} + U16(directory + 14);
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = directory + 16 + i * 8;
            const std::uint32_t name = U32(entry);
            if (id && name != *id) continue;
            return U32(entry + 4) & 0x7FFFFFFFu;
        }
        return std::nullopt;
    }

    std::string bytes_;
    size_t pe_ = 0;
    size_t optional_ = 0;
    std::vector<Section> sections_;
};

class WindowsLauncherFile : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string build = tarvex_e2e::Setting("TARVEX_WINDOWS_BUILD");
        if (build.empty()) GTEST_SKIP() << "TARVEX_WINDOWS_BUILD is not set";
        buildDir_ = build;
        exePath_ = buildDir_ + "/TarvexSetup.exe";
        const std::string bytes = ReadWhole(exePath_);
        if (bytes.empty()) GTEST_SKIP() << "no Windows build at " << exePath_;
        cache_ = ReadWhole(buildDir_ + "/CMakeCache.txt");
        image_ = std::make_unique<PeImage>(bytes);
        ASSERT_TRUE(image_->Parse()) << exePath_ << " is not a PE image";
    }

    // The application manifest the loader reads for an executable.
    std::string ManifestText() const {
        const auto manifest = image_->Resource(kResourceTypeManifest, kProcessManifestId);
        return manifest ? *manifest : std::string();
    }

    std::string buildDir_;
    std::string exePath_;
    std::string cache_;
    std::unique_ptr<PeImage> image_;
};

TEST_F(WindowsLauncherFile, IsA64BitGuiProgramWithAslrDepAndHighEntropy) {
    EXPECT_EQ(image_->Machine(), kMachineAmd64);
    EXPECT_EQ(image_->OptionalMagic(), kPe32Plus);
    EXPECT_EQ(image_->Subsystem(), kSubsystemWindowsGui) << "a console window would open";
    const std::uint16_t flags = image_->DllCharacteristics();
    EXPECT_TRUE(flags & kDynamicBase) << std::hex << flags;
    EXPECT_TRUE(flags & kNxCompat) << std::hex << flags;
    EXPECT_TRUE(flags & kHighEntropyVa) << std::hex << flags;
    // Without base relocations the loader cannot move the image, whatever
    // DYNAMIC_BASE says.
    EXPECT_GT(image_->Directory(5).second, 0u) << "no base relocations: ASLR cannot apply";
}

// The stub is the front of every package: stripped, and at most 200 KB.
TEST_F(WindowsLauncherFile, ReleaseBuildIsStrippedAndSmall) {
    const std::string type = CacheValue(cache_, "CMAKE_BUILD_TYPE");
    if (type != "Release" && type != "MinSizeRel") GTEST_SKIP() << "build type " << type;
    EXPECT_LE(ReadWhole(exePath_).size(), 200u * 1000u);
    EXPECT_EQ(image_->SymbolTablePointer(), 0u);
    EXPECT_EQ(image_->SymbolCount(), 0u);
    for (const std::string& name : image_->SectionNames()) {
        EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
        EXPECT_NE(name.rfind("/", 0), 0u) << "long (debug) section name " << name;
    }
}

// The loader resolves these before any line of the launcher runs, so each
// must be a system DLL that cannot be planted beside the package: no
// toolchain runtime (libstdc++, libgcc, winpthread) and nothing else.
TEST_F(WindowsLauncherFile, ImportsOnlySystemDlls) {
    const std::string command = "x86_64-w64-mingw32-objdump -p '" + exePath_ + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    std::array<char, 4096> chunk{};
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe.get())) dump.append(chunk.data(), n);

    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll",   "shell32.dll",
                                           "advapi32.dll", "ntdll.dll",    "msvcrt.dll",
                                           "ucrtbase.dll"};
    const std::regex crtApiSet("api-ms-win-crt-[a-z0-9-]+-l1-[0-9]+-[0-9]+\\.dll");
    const std::regex dllLine("DLL Name: (\\S+)");
    std::set<std::string> imported;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), dllLine); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        imported.insert(name);
        EXPECT_TRUE(allowed.count(name) != 0 || std::regex_match(name, crtApiSet))
            << "imports " << name;
    }
    ASSERT_TRUE(imported.count("kernel32.dll")) << dump.substr(0, 2000);
    // The DLL search is narrowed to System32 at start-up.
    EXPECT_NE(dump.find(" SetDefaultDllDirectories\n"), std::string::npos);
}

TEST_F(WindowsLauncherFile, ManifestRequestsElevationAndTheUtf8CodePage) {
    const std::string manifest = ManifestText();
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource with id 1";
    const std::regex level("<requestedExecutionLevel\\s+level=\"requireAdministrator\"\\s+uiAccess=\"false\"\\s*/>");
    EXPECT_TRUE(std::regex_search(manifest, level)) << manifest;
    const std::regex codePage(
        "<activeCodePage\\s+xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\"\\s*>UTF-8</activeCodePage>");
    EXPECT_TRUE(std::regex_search(manifest, codePage)) << manifest;
    // Windows 10 and 11 share one compatibility id.
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos)
        << manifest;
}

TEST_F(WindowsLauncherFile, VersionResourceNamesTheProductAndTheProjectVersion) {
    const auto resource = image_->Resource(kResourceTypeVersion, 1);
    ASSERT_TRUE(resource.has_value()) << "no VERSIONINFO resource";
    const std::string& info = *resource;
    for (const char* key : {"ProductName", "FileDescription", "FileVersion", "ProductVersion"}) {
        EXPECT_NE(info.find(Utf16(key)), std::string::npos) << key;
    }
    EXPECT_NE(info.find(Utf16("TarvexSetup")), std::string::npos);

    const std::string version = CacheValue(cache_, "CMAKE_PROJECT_VERSION");
    ASSERT_FALSE(version.empty()) << "no project version in the build's cache";
    EXPECT_NE(info.find(Utf16(version) + std::string("\0\0", 2)), std::string::npos) << version;

    // The fixed part: file and product version as 16-bit numbers.
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const size_t fixed = info.find(signature);
    ASSERT_NE(fixed, std::string::npos);
    ASSERT_LE(fixed + 24, info.size());
    auto u32 = [&](size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(info[at + i]);
        return value;
    };
    ASSERT_EQ(u32(fixed), kFixedFileInfoSignature);
    std::array<unsigned, 4> expected{};
    std::istringstream parts(version);
    for (unsigned& part : expected) {
        std::string text;
        if (std::getline(parts, text, '.')) part = static_cast<unsigned>(std::stoul(text));
    }
    const std::uint32_t ms = expected[0] << 16 | expected[1];
    const std::uint32_t ls = expected[2] << 16 | expected[3];
    EXPECT_EQ(u32(fixed + 8), ms);    // file version, high
    EXPECT_EQ(u32(fixed + 12), ls);   // file version, low
    EXPECT_EQ(u32(fixed + 16), ms);   // product version, high
    EXPECT_EQ(u32(fixed + 20), ls);   // product version, low
}


// tarvex.exe, the release engineer's tool: a console program that runs as
// the invoking user (no elevation prompt in a build script), reads its
// arguments in UTF-8 and carries the project's one version.
TEST(WindowsToolFile, IsAConsoleProgramRunAsInvokerWithTheProjectVersion) {
    const std::string build = tarvex_e2e::Setting("TARVEX_WINDOWS_BUILD");
    if (build.empty()) GTEST_SKIP() << "TARVEX_WINDOWS_BUILD is not set";
    const std::string bytes = ReadWhole(build + "/tarvex.exe");
    if (bytes.empty()) GTEST_SKIP() << "no Windows build at " << build;
    PeImage image(bytes);
    ASSERT_TRUE(image.Parse());
    constexpr std::uint16_t kSubsystemWindowsConsole = 3;
    EXPECT_EQ(image.Subsystem(), kSubsystemWindowsConsole);

    const auto manifest = image.Resource(kResourceTypeManifest, kProcessManifestId);
    ASSERT_TRUE(manifest.has_value()) << "no manifest";
    EXPECT_TRUE(std::regex_search(*manifest, std::regex("<requestedExecutionLevel\\s+level=\"asInvoker\"")))
        << *manifest;
    EXPECT_NE(manifest->find(">UTF-8</activeCodePage>"), std::string::npos) << *manifest;

    const std::string version = CacheValue(ReadWhole(std::string(build) + "/CMakeCache.txt"), "CMAKE_PROJECT_VERSION");
    const auto info = image.Resource(kResourceTypeVersion, 1);
    ASSERT_TRUE(info.has_value()) << "no VERSIONINFO resource";
    EXPECT_NE(info->find(Utf16("tarvex.exe")), std::string::npos);
    EXPECT_NE(info->find(Utf16(version) + std::string("\0\0", 2)), std::string::npos) << version;
}

}  // namespace
