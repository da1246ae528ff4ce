#include "header/file_header.h"

#include "core/little_endian.h"

namespace vexload {

FileHeader ParseFileHeader(const HeaderBytes& bytes) {
  FileHeader header;
  if (LoadInt16(bytes.data()) != 0) {
    header.kind = HeaderKind::kLegacyImage;
    header.legacy = ParseLegacyHeader(bytes);
    ApplyVersionRule(header.legacy);
  } else {
    header.kind = HeaderKind::kBuffer;
    header.buffer = ParseBufferHeader(bytes);
  }
  return header;
}

ErrorCode PlanDataBlock(const FileHeader& header, DataBlockPlan& plan) {
  return header.kind == HeaderKind::kLegacyImage ? PlanLegacyData(header.legacy, plan)
                                                 : PlanBufferData(header.buffer, plan);
}

}  // namespace vexload
