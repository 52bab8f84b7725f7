/*
 * Setting the usual file mode does nothing here and always reports success.
 */
#include "platform/file_mode.h"

namespace platform {

bool SetUsualFileMode(const std::string&, bool) { return true; }

}  // namespace platform
