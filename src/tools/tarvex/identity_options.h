// The options of `tarvex pack` that give a Windows package its product's
// name, version, icon and elevation (--icon, --product-name, ...,
// --identity FILE.json), made from the table of identity fields.
#pragma once

#include <string>
#include <vector>

#include "package/product_identity.h"
#include "tools/tarvex/arguments.h"

namespace tarvex {

// The identity options: --identity and one per identity field.
std::vector<OptionRule> IdentityOptionRules();

// The first identity option given ("--product-name"); empty when none is.
std::string FirstIdentityOption(const ParsedArguments& parsed);

// The identity the options ask for, the --identity file's members first and
// the single options over them; the file name is `target`'s. False, with
// the message printed and `exitCode` set, for an unreadable or bad file, a
// text that cannot go into the package or an icon that is no icon file.
// A mistake in an option is a usage error; one in the file names the file
// and the member (or the line and column).
bool ReadIdentityOptions(const ParsedArguments& parsed, const std::string& target, package::ProductIdentity& identity,
                         int& exitCode);

}  // namespace tarvex
