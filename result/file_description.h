// What a loaded file says of itself, whichever header kind it has: the
// numbers, the five axes and the texts of the result structure, everything
// but the data.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vexload {

struct AxisDescription {
  double factor = 0;
  double offset = 0;
  std::string unit;
  std::string label;
};

enum AxisIndex : std::size_t { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisF = 3, kAxisI = 4, kAxisCount = 5 };

struct FileDescription {
  double headerVersion = 0;  // the field Tarvo
  double packType = 0;
  double imageType = 0;  // the field IType
  double grid = 0;
  double nx = 0;
  double ny = 0;
  double nz = 0;
  double nf = 0;
  std::array<AxisDescription, kAxisCount> axes;  // X, Y, Z (slice), F (frame), I (value)
  std::string comment1;
  std::string comment2;
  std::string date;
  std::string time;
  std::string attributes;
  std::string source;  // the path as the caller gave it
};

}  // namespace vexload
