#include "actions/stage_payload.h"

#include "app/error_text.h"

// Not built yet: fails closed.
bool StagePayload(std::string& errorText, std::string&, std::string) {
    FormatErrorText(errorText, "Installing is not available in this build [%s]", "StagePayload");
    return false;
}
