// The install road's one pass over a package: the package is read once,
// each block written into a copy of the whole package and, where it holds
// payload bytes, into the installer too, hashed as it is written. Two
// passes (copy the package, then extract from the copy) read every byte
// twice; this pass reads it once.
#pragma once

#include <cstdint>

#include "package/package_engine.h"

namespace package {

struct CopiedAndExtracted {
    Extracted payload;       // what was written to the output
    bool copyWhole = false;  // the copy holds the whole package
};

// Reads `package` from its start to its end (its length taken once, before
// the first block) through one buffer, writing every block to `copy` and
// the payload of `found` also to `output` at its position. Without a copy
// only the payload is read. Checked as ExtractPayload checks: only a
// payload that ends where its record starts is copied, one whose record
// carries a digest must match it, and a package whose length changes while
// it is read fails with FailureKind::ChangedWhileRead.
// The copy is a by-product the installer never depends on: a write to it
// that fails gives the copy up (copyWhole false, the caller removes it) and
// the pass goes on. `progress` is told the bytes written to both files so
// far and in all, after every block; whatever it throws ends the pass.
Result<CopiedAndExtracted> CopyAndExtract(File& package, const FoundRecord& found, File* copy,
                                          File& output, bool keepDigest = false,
                                          const Progress& progress = {});

}  // namespace package
