// The options of `tarvex pack` that give a Windows package its product's
// name, version and icon (--icon, --product-name, ..., --identity FILE.json).
#pragma once

#include <string>
#include <vector>

#include "package/product_identity.h"
#include "tools/tarvex/arguments.h"

namespace tarvex {

extern const char* const kIdentityHelp;

std::vector<OptionRule> IdentityOptionRules();

// Whether any identity option is given.
bool AnyIdentityOption(const ParsedArguments& parsed);

// The identity the options ask for, the --identity file's members first and
// the single options over them; the file name is `target`'s. False, with
// the message printed and `exitCode` set, for an unreadable or bad file, a
// text that cannot go into the package or an icon that is no icon file.
bool ReadIdentityOptions(const ParsedArguments& parsed, const std::string& target, ProductIdentity& identity,
                         int& exitCode);

}  // namespace tarvex
