/*
 * Linux streams translate no text, so both binary switches do nothing.
 */
#include "platform/standard_streams.h"

namespace platform {

void UseBinaryStandardInput() {}
void UseBinaryStandardOutput() {}

}  // namespace platform
