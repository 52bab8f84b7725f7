#include "actions/pack_action.h"

#include "app/error_text.h"

// Not built yet: fails closed.
bool PackPayload(std::string& errorText, std::string, std::string, std::string) {
    FormatErrorText(errorText, "Packing is not available in this build [%s]", "PackPayload");
    return false;
}
