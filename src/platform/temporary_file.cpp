#include "platform/temporary_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/held_copy.h"
#include "platform/interruption.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"

namespace platform {
namespace {

constexpr int kNameAttempts = 100;

// ".~<pid>-<counter>-<random>", all in hex: short enough to keep paths
// within the Windows limits, unique per process and per call.
std::string UniquePart() {
    static std::atomic<unsigned long> counter{0};
    char text[64];
    std::snprintf(text, sizeof text, ".~%lx-%lx-%08llx", CurrentProcessId(), ++counter,
                  RandomBits() & 0xffffffffull);
    return text;
}

// Names and paths up to these lengths are left whole; beyond them a new name
// is kept no longer than the one it stands beside (a file name near the
// 255 bytes a Linux folder allows, a path near the 260 characters of the
// Windows calls).
constexpr std::size_t kRoomyName = 200;
constexpr std::size_t kRoomyPath = 240;

// `stem` + `unique` + `suffix`, the stem's own name cut at its end (on a
// character boundary) where the whole would be longer than the limits the
// stem's own name meets.
std::string FittedName(const std::string& stem, const std::string& unique, const std::string& suffix) {
    const std::size_t separator = FindLastSeparator(stem, NativeTextRules());
    const std::size_t nameAt = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t ownName = stem.size() - nameAt + suffix.size();
    const std::size_t ownPath = stem.size() + suffix.size();
    const std::size_t name = ownName + unique.size();
    const std::size_t path = ownPath + unique.size();
    std::size_t cut = 0;
    if (name > std::max(ownName, kRoomyName)) cut = name - std::max(ownName, kRoomyName);
    if (path > std::max(ownPath, kRoomyPath)) cut = std::max(cut, path - std::max(ownPath, kRoomyPath));
    std::size_t keep = stem.size() - std::min(cut, stem.size() - nameAt);
    while (keep > nameAt && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return stem.substr(0, keep) + unique + suffix;
}

}  // namespace

TemporaryFile::~TemporaryFile() { Discard(); }

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept { *this = std::move(other); }

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        Discard();
        file_ = std::move(other.file_);
        path_ = std::exchange(other.path_, std::string());
        interruptToken_ = std::exchange(other.interruptToken_, -1);
    }
    return *this;
}

Status TemporaryFile::Create(const std::string& stem, const std::string& suffix) {
    Discard();
    Failure failure{FailureKind::Open, stem + suffix, std::nullopt};
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = FittedName(stem, UniquePart(), suffix);
        if (file_.Open(name, File::Mode::CreateHeld)) {
            path_ = name;
            interruptToken_ = AddRemovalOnInterrupt(name);
            return Done{};
        }
        failure = Failure{FailureKind::Open, name, GetLastErrorCode()};
        // Only a name that is taken is worth another try; any other cause
        // (no such folder, no permission) stays for the report.
        if (!PathExists(name)) break;
    }
    SetLastErrorCode(failure.systemCode.value_or(0));
    return failure;
}

Status TemporaryFile::MoveOver(const std::string& destination) {
    if (!IsCreated()) return Failure{FailureKind::Move, destination, std::nullopt};
    file_.Close();
    if (!ReplaceFilePath(path_, destination)) return Failure{FailureKind::Move, destination, GetLastErrorCode()};
    Forget();
    path_.clear();
    return Done{};
}

void TemporaryFile::Forget() noexcept {
    ForgetRemovalOnInterrupt(interruptToken_);
    interruptToken_ = -1;
}

std::string TemporaryFile::Keep() noexcept {
    Forget();
    file_.Close();
    return std::exchange(path_, std::string());
}

void TemporaryFile::Discard() noexcept {
    file_.Close();
    if (IsCreated()) DeleteFilePath(path_);
    Forget();
    path_.clear();
}

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `rest` is a unique part as UniquePart writes it:
// ".~<hex>-<hex>-<8 hex>".
bool IsUniquePart(const std::string& rest) {
    if (rest.size() < 2 || rest.compare(0, 2, ".~") != 0) return false;
    std::size_t at = 2;
    for (int field = 0; field < 3; ++field) {
        const std::size_t start = at;
        while (at < rest.size() && IsHex(rest[at])) ++at;
        const std::size_t digits = at - start;
        if (digits == 0 || (field == 2 && digits != 8)) return false;
        if (field < 2) {
            if (at >= rest.size() || rest[at] != '-') return false;
            ++at;
        }
    }
    return at == rest.size();
}

}  // namespace

void DeleteLeftTemporaryFiles(const std::string& stem, const std::string& suffix) {
    const std::size_t separator = FindLastSeparator(stem, NativeTextRules());
    if (separator == std::string::npos) return;
    const std::string folder = stem.substr(0, separator);
    const std::string start = stem.substr(separator + 1);
    DeleteUnheldFilesNamed(folder, [&](const std::string& name) {
        return name.size() > start.size() + suffix.size() && name.compare(0, start.size(), start) == 0 &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               IsUniquePart(name.substr(start.size(), name.size() - start.size() - suffix.size()));
    });
}

namespace {

// Whether `name` is one that Create gives for some stem and a suffix that
// is empty or one extension: anything, a unique part, then nothing or a dot
// and a dotless rest.
bool IsTemporaryName(const std::string& name) {
    for (std::size_t at = name.find(".~"); at != std::string::npos; at = name.find(".~", at + 1)) {
        std::size_t end = name.find('.', at + 2);
        if (end == std::string::npos) end = name.size();
        if (IsUniquePart(name.substr(at, end - at)) && name.find('.', end + 1) == std::string::npos) return true;
    }
    return false;
}

}  // namespace

void DeleteLeftTemporaryFilesIn(const std::string& folder) {
    DeleteUnheldFilesNamed(folder, IsTemporaryName);
}

Status CopyIntoTemporaryFile(File& source, const std::string& stem, const std::string& suffix,
                             TemporaryFile& copy, const CopyProgress& progress) {
    TemporaryFile made;
    if (const Status created = made.Create(stem, suffix); !created) return created;
    const Status copied = Guard([&]() -> Status {
        source.Seek(0);
        const std::uint64_t length = source.Length();
        if (made.Stream().CopyFrom(source, length, {}, progress) != length ||
            source.Length() != length) {
            return Failure{FailureKind::ChangedWhileRead, source.Path(), std::nullopt};
        }
        made.Stream().Seek(0);
        return Done{};
    });
    if (!copied) return copied;
    copy = std::move(made);
    return Done{};
}

}  // namespace platform
