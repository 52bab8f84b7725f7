// The marker that makes 608 bytes a package record.
#pragma once

#include <string>

#include "package/package_file_property.h"

namespace package {

// The 16 marker letters, put together at run time: the launcher's own file
// must never hold them followed by a NUL, or its stub would carry a false
// trailer.
std::string RecordMarker();

// Whether a 608-byte block is a record: its marker field, read as a
// NUL-terminated text, equals the marker.
bool HoldsRecordMarker(const PackageFileProperty& candidate);

}  // namespace package
