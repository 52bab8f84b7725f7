/*
 * Copies the running executable's version resource, as raw bytes, into a string.
 */
#include "platform/own_resources.h"

#include <windows.h>

namespace platform {

bool OwnVersionRecord(std::string& bytes) {
    const HMODULE self = ::GetModuleHandleA(nullptr);
    // Type 16 is the standard version resource type; the record is looked up under ID 1.
    const HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    if (found == nullptr) return false;
    const HGLOBAL loaded = ::LoadResource(self, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(self, found);
    // A missing, unloadable or empty resource gives false and leaves `bytes` as it was.
    if (data == nullptr || size == 0) return false;
    bytes.assign(static_cast<const char*>(data), size);
    return true;
}

}  // namespace platform
