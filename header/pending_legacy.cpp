// Until legacy image headers are read, their files are refused as unsupported.
#include "header/legacy_header.h"

namespace vexload {

LegacyImageHeader ParseLegacyHeader(const HeaderBytes& bytes) {
  LegacyImageHeader header;
  header.imageType = LoadInt16(bytes, 0);
  return header;
}
void ApplyVersionRule(LegacyImageHeader&) {}
ImageDims ComputeImageDims(const LegacyImageHeader&) { return {}; }
std::int32_t CountLegacyPlanes(const LegacyImageHeader&) { return 1; }
ErrorCode PlanLegacyData(const LegacyImageHeader&, DataBlockPlan&) { return ErrorCode::kInvalidFormat; }
host::mxArray* CreateLegacyArray(const LegacyImageHeader&) { return nullptr; }
ErrorCode ReadLegacyData(InputStream&, std::int16_t, host::mxArray*) { return ErrorCode::kInvalidFormat; }

}  // namespace vexload
