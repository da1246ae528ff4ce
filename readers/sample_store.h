// Where the 16-bit samples of the byte-delta and packed readers go: into an
// array of any of the four classes, one element per sample, converted to the
// element type (uint8 saturates at 255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host_api.h"

namespace vexload {

enum class SampleTarget { kUint16, kUint8, kSingle, kDouble, kNone };

inline SampleTarget SampleTargetOf(const host::mxArray* array) {
  if (host::mxIsUint16(array)) return SampleTarget::kUint16;
  if (host::mxIsUint8(array)) return SampleTarget::kUint8;
  if (host::mxIsSingle(array)) return SampleTarget::kSingle;
  if (host::mxIsDouble(array)) return SampleTarget::kDouble;
  return SampleTarget::kNone;
}

// Stores count samples at element index first of the array's memory.
inline void StoreSamples(SampleTarget target, void* elements, std::uint64_t first, const std::uint16_t* samples,
                         std::size_t count) {
  switch (target) {
    case SampleTarget::kUint16:
      std::memcpy(static_cast<std::uint16_t*>(elements) + first, samples, count * sizeof(std::uint16_t));
      break;
    case SampleTarget::kUint8: {
      auto* out = static_cast<std::uint8_t*>(elements) + first;
      for (std::size_t i = 0; i < count; ++i) out[i] = samples[i] > 255 ? 255 : static_cast<std::uint8_t>(samples[i]);
      break;
    }
    case SampleTarget::kSingle: {
      auto* out = static_cast<float*>(elements) + first;
      for (std::size_t i = 0; i < count; ++i) out[i] = samples[i];
      break;
    }
    case SampleTarget::kDouble: {
      auto* out = static_cast<double*>(elements) + first;
      for (std::size_t i = 0; i < count; ++i) out[i] = samples[i];
      break;
    }
    case SampleTarget::kNone: break;
  }
}

}  // namespace vexload
