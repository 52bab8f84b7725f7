// The launcher's report texts, each written once, and the one place where a
// failure value becomes the report the user sees.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/result.h"

// The texts that other steps report with; the rest live with DescribeFailure.
namespace package {

constexpr char kOpenFileFailed[] = "Open file [%s] failt [%s]";

// A file the user knows by another name than the one it was opened with: a
// working copy is reported as its input, a package growing beside its target
// as the target.
struct ShownName {
    std::string opened;
    std::string shown;
};

// The report of `failure` in step `operation` ("CPackageFile::UnPackageFile"):
// the message that fits its kind, naming the file as the user knows it, with
// the failing call's code. Never empty.
ErrorText DescribeFailure(const platform::Failure& failure, const char* operation,
                          std::initializer_list<ShownName> names = {});

// "Open file [path] failt [operation]" for a refusal that no system call
// caused, with the system's code for what is wrong (`code`).
ErrorText DescribeRefusal(const std::string& path, const char* operation, std::uint32_t code);

// Opens `path` in `mode` into `file`: false, with `errorText` the report of
// the failure in step `operation`, when it cannot be opened.
bool OpenOrDescribe(platform::File& file, const std::string& path, platform::File::Mode mode,
                    const char* operation, ErrorText& errorText);

}  // namespace package
