#pragma once

#include <array>
#include <cstdint>

namespace vexload {

// Component planes of the buffer formats and legacy sub-types 0 to 6.
inline constexpr std::array<std::int32_t, 7> kComponentPlanes = {1, 9, 2, 10, 3, 14, 13};

}  // namespace vexload
