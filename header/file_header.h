// The two header kinds, told apart by the first 16-bit word: nonzero for a
// legacy image header, zero for a buffer header. Whichever it is, it gives the
// plan of the data block.
#pragma once

#include "header/buffer_header.h"
#include "header/data_block_plan.h"
#include "header/header_bytes.h"
#include "header/legacy_header.h"
#include "vexload/vexload.h"

namespace vexload {

enum class HeaderKind { kLegacyImage, kBuffer };

struct FileHeader {
  HeaderKind kind = HeaderKind::kBuffer;
  LegacyImageHeader legacy;  // for kLegacyImage, with its version rule applied
  BufferHeader buffer;       // for kBuffer
};

FileHeader ParseFileHeader(const HeaderBytes& bytes);

// The checks that refuse a header as unsupported (ErrorCode 3); on success
// the plan is filled.
ErrorCode PlanDataBlock(const FileHeader& header, DataBlockPlan& plan);

// Only buffer files take their scales, units, labels, comment, date and time
// from the attribute block.
inline bool TakesAttributeValues(const FileHeader& header) { return header.kind == HeaderKind::kBuffer; }

}  // namespace vexload
