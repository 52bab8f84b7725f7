// The --identity file of `tarvex pack`: one JSON object whose members are
// texts, named as the pack options are without their dashes in front
// ("product-name", "icon", ...).
#pragma once

#include <map>
#include <string>

namespace tarvex {

// The members of the JSON object `text`, UTF-8. False with `problem` for
// anything else: no object, a member that is no text, a name given twice,
// bytes after the object.
bool ReadIdentityJson(const std::string& text, std::map<std::string, std::string>& members,
                      std::string& problem);

}  // namespace tarvex
