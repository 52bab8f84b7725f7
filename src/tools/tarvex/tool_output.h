// What every tarvex command shares: exit codes, its one-line messages on
// standard error and the progress line shown on a terminal.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

#include "platform/result.h"

namespace tarvex {

constexpr int kSuccess = 0;  // done, or every package sound
constexpr int kFailure = 1;  // failed, or a package damaged
constexpr int kUsage = 2;    // the command line was wrong

// "tarvex: FILE: WHY" on standard error, on one line; returns kFailure.
int Fail(const std::string& file, const std::string& why);

// "tarvex COMMAND: WHY (try 'tarvex COMMAND --help')"; returns kUsage.
int UsageError(const std::string& command, const std::string& why);

// `text` safe to print on one line of a terminal: control characters (C0,
// DEL and C1, also as bare bytes 0x80 to 0x9F) and bytes that are not UTF-8
// shown as \xHH; trailing line breaks and blanks dropped.
std::string OneLine(std::string text);

// The system's description of `code`, on one line.
std::string CauseOf(std::uint32_t code);
// The system's description of the failed call's code ("failed" without one).
std::string CauseOf(const platform::Failure& failure);

// A failure in the tool's words: "cannot read PATH: cause", "PATH holds no
// package record", ...
std::string FailureText(const platform::Failure& failure);

// "<label> NNN%" for a terminal `columns` wide (0: unknown): the label is
// cut (ending in "…") so that the line leaves the last column free.
std::string ProgressLine(const std::string& label, int percent, std::size_t columns);

// A percentage on one line of standard error, redrawn in place; shown only
// when standard error is a terminal and the work is large enough to wait for.
class Progress {
public:
    Progress(const char* verb, const std::string& file);
    ~Progress();
    void Update(std::uint64_t done, std::uint64_t total);

private:
    bool shown_ = false;
    bool wanted_ = false;
    int lastPercent_ = -1;
    std::string label_;
};

}  // namespace tarvex
