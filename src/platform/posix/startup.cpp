#include "platform/startup.h"

namespace platform {

void PrepareProcess() {}

}  // namespace platform
