// Gives a stub image a product's identity: the launcher's resource section,
// which its link lays out as the last section, is written anew with the
// product's icon and version record (identity_resources.h) and becomes the
// image's tail; the section header, the image size, the resource directory
// and the checksum follow. Only the packing tool does this; the launcher's
// own /COMPRESS road never changes its resources.
#pragma once

#include <string>

#include "package/product_identity.h"
#include "package/stub_image.h"
#include "platform/files.h"
#include "platform/result.h"

namespace package {

// Changes `image` (from ReadStubImage of the open `launcher`) to carry
// `identity`. An InputProblem when the launcher is no PE image with
// its resources last, its resources are damaged, or the identity cannot be
// taken (ApplyIdentity). Throws as the file facility does (run it under
// platform::Guard).
platform::Status GiveStubImageIdentity(platform::File& launcher, StubImage& image, const ProductIdentity& identity);

}  // namespace package
