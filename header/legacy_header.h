// The header of legacy image files: first word (imageType) nonzero.
#pragma once

#include <cstdint>
#include <string>

#include "header/data_block_plan.h"
#include "header/header_bytes.h"
#include "vexload/vexload.h"

namespace vexload {

struct LegacyImageHeader {
  std::int16_t imageType = 0;
  std::int16_t rows = 0;
  std::int16_t columns = 0;
  std::int16_t subType = 0;
  std::int16_t frameCount = 0;
  std::int16_t grid = 0;
  std::uint8_t version = 0;
  std::string date;
  std::string time;
  float scaleXFactor = 0;
  float scaleXOffset = 0;
  std::string labelX;
  std::string unitX;
  float scaleYFactor = 0;
  float scaleYOffset = 0;
  std::string labelY;
  std::string unitY;
  float scaleIFactor = 0;
  float scaleIOffset = 0;
  std::string labelI;
  std::string unitI;
  std::string comment1;
  std::string comment2;
  std::uint32_t longRows = 0;
  std::uint32_t longColumns = 0;
  std::uint32_t depth = 0;
  std::int16_t extraPlanes = 0;
};

struct ImageDims {
  std::uint32_t nx = 0;
  std::uint32_t ny = 0;
  std::uint32_t nz = 0;
  std::uint32_t nf = 0;
};

// Texts end at their first NUL, or at the end of their field.
LegacyImageHeader ParseLegacyHeader(const HeaderBytes& bytes);
// extraPlanes counts only for versions 62 to 99.
void ApplyVersionRule(LegacyImageHeader& header);
// Meaningful for a header that PlanLegacyData accepts; the sizes of any
// other header are not reported.
ImageDims ComputeImageDims(const LegacyImageHeader& header);
// Component planes of the sub-type (1 outside 0 to 6) plus extraPlanes.
std::int32_t CountLegacyPlanes(const LegacyImageHeader& header);

// Every nonzero imageType has an element kind and a packing.
ElementKind ElementKindOfImageType(std::int32_t imageType);
Packing PackingOfImageType(std::int32_t imageType);

// Refuses a negative width, height, counted frame count or plane count, and a
// second dimension beyond 32 bits (ErrorCode 3); on success the plan is filled.
ErrorCode PlanLegacyData(const LegacyImageHeader& header, DataBlockPlan& plan);

}  // namespace vexload
