// A test file from its description: {"segments": [segment, ...]}, each
// segment written after the one before it (segment_kinds.h).
#pragma once

#include <string>

#include "tests/support/vexwrite/description_values.h"

namespace vexload::vexwrite {

// The file's bytes, or false with a message that names the failing segment.
bool EncodeDescription(const Json& description, Bytes& file, std::string& error);

}  // namespace vexload::vexwrite
