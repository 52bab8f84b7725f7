// The line `tarvex pack` prints for the package it has written: where it
// is, how large, for which system and the payload digest its record holds.
#pragma once

#include <string>

#include "tools/tarvex/launcher_lookup.h"

namespace tarvex {

// "wrote PATH (N bytes, for SYSTEM, digest xxh128:...)" on standard output,
// or with `json` one object: {"package","size","system","digest"}.
void ReportPackage(const std::string& package, TargetSystem system, bool json);

}  // namespace tarvex
