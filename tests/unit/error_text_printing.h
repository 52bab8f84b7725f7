// Lets test output show an error text by its message.
#pragma once

#include <ostream>

#include "platform/error_text.h"

inline std::ostream& operator<<(std::ostream& stream, const ErrorText& errorText) {
    return stream << errorText.Message();
}
