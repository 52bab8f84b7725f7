#include "inspect/package_inspection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/error_text.h"
#include "package/package_file.h"
#include "package/payload_digest.h"
#include "package/record_placement.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/system_text.h"

namespace {

constexpr std::uint64_t kRecordSize = kPackageFilePropertySize;

// Reads exactly `count` bytes at `offset`; false when the file has fewer.
bool ReadAt(platform::File& file, std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > file.Length() || file.Length() - offset < count) return false;
    file.Seek(offset);
    return file.Read(buffer, count) == count;
}

// ": " and the system's text for `code` without its line break; empty when
// the system has no text for it.
std::string CauseText(std::uint32_t code) {
    std::string cause = platform::SystemErrorText(code);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r' || cause.back() == ' ')) {
        cause.pop_back();
    }
    return cause.empty() ? std::string() : ": " + cause;
}

void Examine(PackageInspection& result) {
    ErrorText errorText;
    PackageFileProperty record;
    platform::File file;
    if (!file.Open(result.packagePath, platform::File::Mode::ReadExisting)) {
        result.problem = "cannot open the file" + CauseText(platform::GetLastErrorCode());
        return;
    }
    result.opened = true;
    result.packageLength = file.Length();
    file.Close();  // the reader opens the package itself, without sharing

    // The launcher's own search decides; a record it would not take (one in
    // or after a signed package's certificate table) is still described.
    const bool usable =
        CPackageFile::FindRecord(errorText, record, result.packagePath, &result.recordPosition);
    if (!usable && !errorText.SystemCode() &&
        !CPackageFile::FindLastRecord(errorText, record, result.packagePath, &result.recordPosition)) {
        result.problem = result.packageLength < kRecordSize
                             ? "the file is shorter than a record (608 bytes)"
                             : "no package record found";
        return;
    }
    if (const auto code = errorText.SystemCode()) {
        result.problem = "the file could not be read" + CauseText(*code);
        return;
    }
    result.recordFound = true;
    result.payloadName.assign(record.szFileName,
                             std::find(record.szFileName, record.szFileName + sizeof record.szFileName, '\0'));
    result.payloadSize = record.ullFileSize;
    result.payloadOffset = record.ullDataOffset;
    const std::uint64_t trailerEnd = result.recordPosition + kRecordSize;
    result.trailingBytes = result.packageLength - trailerEnd;
    if (IsDigestText(record.szReserved, sizeof record.szReserved)) {
        result.digestText.assign(record.szReserved, kDigestTextLength);
    }

    if (!file.Open(result.packagePath, platform::File::Mode::ReadExisting)) {
        result.problem = "cannot open the file again";
        return;
    }
    // The payload lies directly before its record, after the stub.
    if (result.payloadOffset == 0) {
        result.problem = "the record's payload starts at byte 0, where the stub belongs";
    } else if (!PayloadEndsAtRecord(record, result.recordPosition)) {
        result.problem = FormatText(
            "the record's payload (offset %llu, %llu bytes) does not end where the record starts "
            "(byte %llu)",
            static_cast<unsigned long long>(result.payloadOffset),
            static_cast<unsigned long long>(result.payloadSize),
            static_cast<unsigned long long>(result.recordPosition));
    }

    if (result.payloadOffset <= result.packageLength) ReadStubIdentity(file, result.payloadOffset, result.identity);

    CertificateTable table;
    if (FindCertificateTable(file, table)) {
        result.certificateDeclared = true;
        result.certificateOffset = table.offset;
        result.certificateSize = table.size;
    }
    const std::uint64_t offset = table.offset;
    const std::uint64_t size = table.size;
    if (result.certificateDeclared) {
        bool exact = offset >= trailerEnd && offset - trailerEnd <= kMostCertificatePadding &&
                     size <= result.packageLength - offset &&
                     offset + size == result.packageLength;
        if (exact && offset > trailerEnd) {
            unsigned char padding[kMostCertificatePadding] = {};
            const std::size_t count = static_cast<std::size_t>(offset - trailerEnd);
            exact = ReadAt(file, trailerEnd, padding, count) &&
                    std::all_of(padding, padding + count, [](unsigned char b) { return b == 0; });
        }
        if (exact) {
            result.tail = PackageInspection::Tail::CertificateTable;
            result.certificatePadding = offset - trailerEnd;
        } else {
            result.tail = result.trailingBytes == 0 ? PackageInspection::Tail::None
                                                    : PackageInspection::Tail::Unknown;
            if (result.problem.empty()) {
                result.problem = FormatText(
                    "the PE header names a certificate table (offset %llu, %llu bytes) that is "
                    "not the %llu bytes after the trailer",
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(result.trailingBytes));
            }
        }
    } else {
        result.tail = result.trailingBytes == 0 ? PackageInspection::Tail::None
                                                : PackageInspection::Tail::Unknown;
    }
    // The record is where a signed package has it, but the table holds more
    // than its signatures.
    if (!usable && result.problem.empty()) {
        result.problem = "the certificate table holds bytes that are not its signatures";
    }

    if (!result.digestText.empty()) {
        if (result.payloadOffset > result.packageLength ||
            result.payloadSize > result.packageLength - result.payloadOffset) {
            result.digest = PackageInspection::Digest::Mismatch;
        } else {
            PayloadDigest digest;
            std::vector<char> buffer(platform::kCopyBlockSize);
            file.Seek(result.payloadOffset);
            std::uint64_t remaining = result.payloadSize;
            while (remaining > 0) {
                const std::size_t count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining, platform::kCopyBlockSize));
                if (file.Read(buffer.data(), count) < count) break;
                digest.Update(buffer.data(), count);
                remaining -= count;
            }
            result.digest = remaining == 0 && SameDigestText(digest.Text(), result.digestText.c_str())
                                ? PackageInspection::Digest::Verified
                                : PackageInspection::Digest::Mismatch;
        }
        if (result.digest == PackageInspection::Digest::Mismatch && result.problem.empty()) {
            result.problem = "the payload does not match its digest";
        }
    }
}

// The length of the well-formed UTF-8 sequence at `i` (1 for ASCII), or 0
// when the bytes there are not one: a stray continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF (lead bytes F5 to FF), a
// sequence cut short.
std::size_t WellFormedUtf8Length(const unsigned char* bytes, std::size_t i, std::size_t size) {
    const unsigned char c = bytes[i];
    if (c < 0x80) return 1;
    const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || size - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
    }
    const unsigned c1 = bytes[i + 1];
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return 0;
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;
    return length;
}

const char* TailName(PackageInspection::Tail tail) {
    switch (tail) {
        case PackageInspection::Tail::None: return "none";
        case PackageInspection::Tail::CertificateTable: return "certificate_table";
        case PackageInspection::Tail::Unknown: return "unknown";
    }
    return "unknown";
}

const char* DigestName(PackageInspection::Digest digest) {
    switch (digest) {
        case PackageInspection::Digest::None: return "none";
        case PackageInspection::Digest::Verified: return "verified";
        case PackageInspection::Digest::Mismatch: return "mismatch";
    }
    return "none";
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The texts a product identity shows, as (label, name in the version record).
const std::pair<const char*, const char*> kIdentityTexts[] = {
    {"product", "ProductName"},     {"version", "ProductVersion"},  {"company", "CompanyName"},
    {"description", "FileDescription"}, {"copyright", "LegalCopyright"},
};

template <typename Line>
void AddIdentityLines(const StubIdentity& identity, const Line& line) {
    for (const auto& [label, name] : kIdentityTexts) {
        const std::string text = identity.Text(name);
        if (text.empty()) continue;
        std::string quoted(1, '"');
        quoted += DisplayText(text, true);
        quoted += '"';
        line(label, quoted);
    }
    line("icon", identity.hasIcon ? "yes" : "none");
}

std::string IdentityJson(const StubIdentity& identity);

}  // namespace

PackageInspection InspectPackage(const std::string& path) {
    PackageInspection result;
    result.packagePath = path;
    try {
        Examine(result);
    } catch (const platform::FileError&) {
        if (result.problem.empty()) result.problem = "the file could not be read";
    } catch (const std::bad_alloc&) {
        if (result.problem.empty()) result.problem = "out of memory";
    }
    return result;
}

std::string DisplayText(const std::string& text, bool quoted) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        const std::size_t length = WellFormedUtf8Length(bytes, i, text.size());
        // U+0080 to U+009F are control characters too (C2 80 to C2 9F).
        const bool c1Control = length == 2 && c == 0xC2 && bytes[i + 1] < 0xA0;
        if (quoted && (c == '\\' || c == '"')) {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (length == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (length > 1 && !c1Control) {
            out.append(text, i, length);
            i += length;
        } else {
            for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) {
                out += FormatText("\\x%02X", bytes[i + k]);
            }
            i += std::max<std::size_t>(length, 1);
        }
    }
    return out;
}

std::string FormatInspectionText(const PackageInspection& r) {
    std::string text;
    const auto line = [&text](const char* label, const std::string& value) {
        text += FormatText("%-15s%s\n", label, value.c_str());
    };
    line("package", DisplayText(r.packagePath, false) + (r.opened ? " (" + Number(r.packageLength) + " bytes)" : ""));
    if (r.recordFound) {
        line("record", "at byte " + Number(r.recordPosition) + " (608 bytes)");
        line("payload", "\"" + DisplayText(r.payloadName, true) + "\", " + Number(r.payloadSize) + " bytes at byte " +
                            Number(r.payloadOffset));
        line("stub", Number(r.payloadOffset) + " bytes");
        if (r.identity.IsProducts()) AddIdentityLines(r.identity, line);
        std::string after = Number(r.trailingBytes) + " bytes";
        switch (r.tail) {
            case PackageInspection::Tail::None: break;
            case PackageInspection::Tail::CertificateTable:
                after += ": exactly a PE certificate table (at byte " + Number(r.certificateOffset) +
                         ", " + Number(r.certificateSize) + " bytes, after " +
                         Number(r.certificatePadding) + " zero padding bytes)";
                break;
            case PackageInspection::Tail::Unknown:
                after += ": not a PE certificate table";
                break;
        }
        line("after trailer", after);
        switch (r.digest) {
            case PackageInspection::Digest::None: line("digest", "none"); break;
            case PackageInspection::Digest::Verified: line("digest", "verified (" + r.digestText + ")"); break;
            case PackageInspection::Digest::Mismatch: line("digest", "mismatch (" + r.digestText + ")"); break;
        }
    }
    line("result", r.Sound() ? "sound" : "damaged: " + r.problem);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        const std::size_t length = WellFormedUtf8Length(bytes, i, text.size());
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (length == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            // Control characters, and bytes that are not UTF-8 (read as Latin-1).
            out += FormatText("\\u%04x", c);
        }
        ++i;
    }
    return out + "\"";
}

std::string FormatInspectionJson(const PackageInspection& r) {
    const auto orNull = [](bool known, const std::string& value) { return known ? value : std::string("null"); };
    std::string json = "{";
    json += "\"package\":" + JsonString(r.packagePath);
    json += ",\"size\":" + orNull(r.opened, Number(r.packageLength));
    json += ",\"sound\":" + std::string(r.Sound() ? "true" : "false");
    json += ",\"problem\":" + orNull(!r.Sound(), JsonString(r.problem));
    json += ",\"record_offset\":" + orNull(r.recordFound, Number(r.recordPosition));
    json += ",\"payload\":" +
            orNull(r.recordFound, "{\"name\":" + JsonString(r.payloadName) +
                                      ",\"size\":" + Number(r.payloadSize) +
                                      ",\"offset\":" + Number(r.payloadOffset) + "}");
    json += ",\"stub_length\":" + orNull(r.recordFound, Number(r.payloadOffset));
    json += ",\"trailing_bytes\":" + orNull(r.recordFound, Number(r.trailingBytes));
    json += ",\"trailing\":" + orNull(r.recordFound, JsonString(TailName(r.tail)));
    json += ",\"certificate_table\":" +
            orNull(r.recordFound && r.certificateDeclared,
                   "{\"offset\":" + Number(r.certificateOffset) + ",\"size\":" +
                       Number(r.certificateSize) + ",\"exact\":" +
                       (r.tail == PackageInspection::Tail::CertificateTable ? "true" : "false") +
                       ",\"padding\":" + Number(r.certificatePadding) + "}");
    json += ",\"digest\":" + orNull(r.recordFound, JsonString(DigestName(r.digest)));
    json += ",\"digest_value\":" + orNull(!r.digestText.empty(), JsonString(r.digestText));
    json += ",\"identity\":" + orNull(r.recordFound && r.identity.IsProducts(), IdentityJson(r.identity));
    json += "}\n";
    return json;
}

namespace {

std::string IdentityJson(const StubIdentity& identity) {
    std::string json(1, '{');
    for (const auto& [label, name] : kIdentityTexts) {
        const std::string text = identity.Text(name);
        json += '"';
        json += label;
        json += "\":";
        json += text.empty() ? std::string("null") : JsonString(text);
        json += ',';
    }
    json += "\"icon\":";
    json += identity.hasIcon ? "true}" : "false}";
    return json;
}

}  // namespace
