// How tarvex shows what a package holds: text lines for a person, one JSON
// object for a program, and the escaping that keeps both safe.
#pragma once

#include <string>

#include "inspect/package_inspection.h"

namespace tarvex {

// The findings as text lines, and as one JSON object (with a final newline).
std::string FormatInspectionText(const inspect::PackageInspection& inspection);
std::string FormatInspectionJson(const inspect::PackageInspection& inspection);

// Texts for JSON strings: quotes, backslashes and control characters escaped;
// bytes that are not UTF-8 written as \u00XX (read as Latin-1), so that the
// result is valid UTF-8 whatever the bytes.
std::string JsonString(const std::string& text);

// Texts for the text output, safe to print on a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 written as \xHH, each byte of
// them; for a `quoted` text, also quotes and backslashes escaped with a
// backslash, so that the text cannot seem to end early.
std::string DisplayText(const std::string& text, bool quoted);

}  // namespace tarvex
