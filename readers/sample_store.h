// Where the 16-bit samples of the byte-delta and packed readers go: into
// elements of any of the four kinds, one element per sample, converted to the
// element type (uint8 saturates at 255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vexload/vexload.h"

namespace vexload {

// Stores count samples at element index first of the view.
inline void StoreSamples(const DataView& view, std::uint64_t first, const std::uint16_t* samples, std::size_t count) {
  switch (view.kind) {
    case ElementKind::kUint16:
      std::memcpy(static_cast<std::uint16_t*>(view.elements) + first, samples, count * sizeof(std::uint16_t));
      break;
    case ElementKind::kUint8: {
      auto* out = static_cast<std::uint8_t*>(view.elements) + first;
      for (std::size_t i = 0; i < count; ++i) out[i] = samples[i] > 255 ? 255 : static_cast<std::uint8_t>(samples[i]);
      break;
    }
    case ElementKind::kSingle: {
      auto* out = static_cast<float*>(view.elements) + first;
      for (std::size_t i = 0; i < count; ++i) out[i] = samples[i];
      break;
    }
    case ElementKind::kDouble: {
      auto* out = static_cast<double*>(view.elements) + first;
      for (std::size_t i = 0; i < count; ++i) out[i] = samples[i];
      break;
    }
  }
}

}  // namespace vexload
