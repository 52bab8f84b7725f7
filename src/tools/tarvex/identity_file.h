// The --identity file of `tarvex pack`: one JSON object whose members are
// texts, named as the pack options are without their dashes in front
// ("product-name", "icon", ...).
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace tarvex {

// A place in the file: line and column from 1, the column in characters.
struct JsonPlace {
    std::size_t line = 0;
    std::size_t column = 0;
};

struct JsonMember {
    std::string value;  // as the file's bytes give it, escapes resolved
    JsonPlace place;    // of its name
};

// What is wrong with a file that is no identity file, and where.
struct JsonProblem {
    JsonPlace place;
    std::string what;  // what was expected there, and what to do
};

// The members of the JSON object `text`, by name. False with `problem` for
// anything else: no object, a member whose value is no text (the type it
// needs named), a name given twice, bytes after the object.
bool ReadIdentityJson(const std::string& text, std::map<std::string, JsonMember>& members, JsonProblem& problem);

}  // namespace tarvex
