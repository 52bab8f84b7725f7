#include "actions/setup_params.h"

// Not built yet.
std::string BuildSetupParams(std::string) { return std::string(); }
