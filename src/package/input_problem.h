// A problem with an input a package is made from (an identity text, an icon
// file, a launcher's resources), in words that follow the input's name: "is
// longer than 256 characters". It travels as a platform::Failure of kind
// BadInput with the words as its detail, so that the identity code returns
// Results like every other layer.
#pragma once

#include <string>
#include <utility>

#include "platform/result.h"

namespace package {

inline platform::Failure InputProblem(std::string what) {
    return platform::Failure(platform::FailureKind::BadInput, std::string(), std::nullopt, std::move(what));
}

// The words of a failure made by InputProblem.
inline const std::string& ProblemText(const platform::Failure& failure) { return failure.detail; }

}  // namespace package
