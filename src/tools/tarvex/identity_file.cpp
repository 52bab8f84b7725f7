/*
 * Reads an identity file as one JSON object whose member values must all be strings, and collects
 * the members by name with the place of each name. JsonReader walks the text with a single byte
 * cursor: Peek skips whitespace before each look, Expect consumes one expected character, and
 * String and Value read a member's value. Every failure goes through Fail, which stamps the
 * problem with the line and column of the cursor at that moment, so where the cursor stands on
 * failure decides where the message points. A value that is not a string is refused with a message
 * naming its JSON type.
 */
#include "tools/tarvex/identity_file.h"

#include <cstdint>

#include "package/utf16_text.h"
#include "platform/control_characters.h"

namespace tarvex {
namespace {

// Holds a reference to the text, so it must not outlive it; ReadIdentityJson uses it only as a
// temporary.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // After a ',' `afterComma` is true, so a '}' there is a trailing comma and not the end; when
    // it is false the loop stops at '}'. A repeated name shows up as a failed emplace and is
    // reported at the second name, quoting the first one's line.
    bool Object(std::map<std::string, JsonMember>& members, JsonProblem& problem) {
        if (!Expect('{')) return FailFound(problem, "'{' expected, not ", ": an identity file is one JSON object");
        bool afterComma = false;
        while (afterComma || !Expect('}')) {
            if (afterComma && (Peek() == '}' || Peek() == '\0')) {
                return FailFound(problem, "a member name in double quotes expected after ',', not ",
                                 ": remove the ',' after the last member");
            }
            const JsonPlace place = Here();
            std::string name;
            if (Peek() != '"') return FailFound(problem, "a member name in double quotes expected, not ");
            if (!String(name, problem)) return false;
            if (!Expect(':')) return FailFound(problem, "':' expected after \"" + name + "\", not ");
            std::string value;
            if (!Value(name, value, problem)) return false;
            const auto [first, added] = members.emplace(name, JsonMember{value, place});
            if (!added) {
                problem.place = place;
                problem.what = "\"" + name + "\" is given twice (first on line " +
                               std::to_string(first->second.place.line) + "): keep one";
                return false;
            }
            afterComma = Expect(',');
            if (!afterComma && Peek() != '}') {
                return FailFound(problem, "',' or '}' expected after the value of \"" + name + "\", not ");
            }
        }
        // Only whitespace may follow the closing '}'; Peek gives '\0' at the end of the text.
        if (Peek() != '\0') return FailFound(problem, "nothing expected after the object, not ");
        return true;
    }

private:
    bool Fail(JsonProblem& problem, const std::string& what) const {
        problem.place = Here();
        problem.what = what;
        return false;
    }

    // `before`, what stands at the reading place, `after`.
    bool FailFound(JsonProblem& problem, const std::string& before, const char* after = "") {
        std::string what = before;
        what += Found();
        what += after;
        return Fail(problem, what);
    }

    JsonPlace Here() const {
        JsonPlace place{1, 1};
        for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++place.line;
                place.column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++place.column;  // a character starts: UTF-8 continuation bytes do not count
            }
        }
        return place;
    }

    // What stands at the reading place, in words.
    std::string Found() {
        // Peek runs first, so the cursor already stands past any whitespace. The character is
        // shown in the other kind of quote: x gives 'x', and ' gives "'".
        const char c = Peek();
        if (at_ >= text_.size()) return "the end of the file";
        // A byte of a longer character is never shown alone.
        if (static_cast<unsigned char>(c) >= 0x80 || platform::IsControlCharacter(static_cast<unsigned char>(c))) {
            return "another character";
        }
        std::string quoted(1, c == '\'' ? '"' : '\'');
        quoted += c;
        quoted += quoted.front();
        return quoted;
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

    // A member's value: a text; any other JSON value is named by its type.
    bool Value(const std::string& name, std::string& value, JsonProblem& problem) {
        const char c = Peek();
        if (c == '"') return String(value, problem);
        const std::string needs = "\"" + name + "\" needs a text in double quotes, not ";
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t end = text_.find_first_of(" \t\r\n,}", at_);
            const std::string number = text_.substr(at_, end == std::string::npos ? std::string::npos : end - at_);
            return Fail(problem, needs + "a number: write \"" + number + "\"");
        }
        if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            return Fail(problem, needs + "true or false");
        }
        if (text_.compare(at_, 4, "null") == 0) return Fail(problem, needs + "null: leave the member out");
        if (c == '[') return Fail(problem, needs + "a list");
        if (c == '{') return Fail(problem, needs + "an object");
        return FailFound(problem, "a text in double quotes expected as the value of \"" + name + "\", not ");
    }

    // Reads exactly four hex digits and moves the cursor past each one it reads; false when fewer
    // than four bytes remain or a byte is not a hex digit.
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
        package::AppendUtf8(out, point);
        return true;
    }

    // A text in double quotes, at the reading place.
    bool String(std::string& out, JsonProblem& problem) {
        // Consumes the opening quote, which callers have already seen through Peek.
        Expect('"');
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw bytes below 0x20 are refused; bytes from 0x80 upward are copied one at a time as
            // they are.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail(problem, "a control character inside a text: end the text with '\"' on its line, "
                                     "or write it as \\n, \\t, ...");
            }
            const std::size_t escapeAt = at_++;
            if (c != '\\') {
                out += c;
                continue;
            }
            const char escape = at_ < text_.size() ? text_[at_++] : '\0';
            const std::string plain = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            // The escape letter's index in `plain` picks its character in `meant`: n is index 5,
            // which gives '\n'.
            const std::size_t which = escape == '\0' ? std::string::npos : plain.find(escape);
            if (which != std::string::npos) {
                out += meant[which];
            } else if (escape != 'u' || !Unicode(out)) {
                // Moves the cursor back to the backslash, so the reported column points at the bad
                // escape and not past it.
                at_ = escapeAt;
                return Fail(problem, "an escape expected after '\\' (\\\", \\\\, \\/, \\b, \\f, \\n, \\r, \\t or "
                                     "\\u and four hex digits; a lone surrogate is none): write a "
                                     "backslash as \\\\");
            }
        }
        return Fail(problem, "'\"' expected to end the text, not the end of the file");
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

// Clears `members` first; after a failed read it holds only the members taken before the fault.
bool ReadIdentityJson(const std::string& text, std::map<std::string, JsonMember>& members, JsonProblem& problem) {
    members.clear();
    return JsonReader(text).Object(members, problem);
}

}  // namespace tarvex
