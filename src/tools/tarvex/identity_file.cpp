#include "tools/tarvex/identity_file.h"

#include <cstdint>

#include "package/utf16_text.h"

namespace tarvex {
namespace {

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    bool Object(std::map<std::string, std::string>& members, std::string& problem) {
        if (!Expect('{')) return Fail(problem, "it is no JSON object");
        if (Peek() == '}') {
            ++at_;
        } else {
            while (true) {
                std::string name;
                std::string value;
                if (!String(name)) return Fail(problem, "a member name is no JSON text");
                if (!Expect(':')) return Fail(problem, "'" + name + "' has no ':'");
                if (!String(value)) return Fail(problem, "'" + name + "' is no JSON text (a text in \"...\")");
                if (!members.emplace(name, value).second) return Fail(problem, "'" + name + "' is given twice");
                if (Expect(',')) continue;
                if (Expect('}')) break;
                return Fail(problem, "a ',' or '}' is missing after '" + name + "'");
            }
        }
        SkipSpace();
        if (at_ != text_.size()) return Fail(problem, "there is more after the object");
        return true;
    }

private:
    static bool Fail(std::string& problem, const std::string& why) {
        problem = why;
        return false;
    }

    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                      text_[at_] == '\r')) {
            ++at_;
        }
    }

    char Peek() {
        SkipSpace();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    bool Expect(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }

    bool Hex4(std::uint32_t& value) {
        if (text_.size() - at_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // A \u escape, a surrogate pair taken whole.
    bool Unicode(std::string& out) {
        std::uint32_t point = 0;
        if (!Hex4(point)) return false;
        if (point >= 0xDC00 && point <= 0xDFFF) return false;
        if (point >= 0xD800 && point <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.compare(at_, 2, "\\u") != 0) return false;
            at_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, point);
        return true;
    }

    bool String(std::string& out) {
        if (!Expect('"')) return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char escape = text_[at_++];
            const std::string plain = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            const std::size_t which = plain.find(escape);
            if (which != std::string::npos) {
                out += meant[which];
            } else if (escape != 'u' || !Unicode(out)) {
                return false;
            }
        }
        return false;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

bool ReadIdentityJson(const std::string& text, std::map<std::string, std::string>& members,
                      std::string& problem) {
    members.clear();
    return JsonReader(text).Object(members, problem);
}

}  // namespace tarvex
