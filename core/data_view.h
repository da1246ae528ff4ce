// The memory a reader fills: rows x columns elements of one kind, column after
// column with no gaps, as the host's array lays them out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexload {

enum class ElementKind : std::uint8_t { kDouble, kSingle, kUint8, kUint16 };

inline constexpr std::array<std::size_t, 4> kElementSizes = {8, 4, 1, 2};

constexpr std::size_t ElementSize(ElementKind kind) { return kElementSizes[static_cast<std::size_t>(kind)]; }

// The class names of MATLAB and Octave, and the hosts' element types: f is
// called with a null pointer of the kind's C++ type, so that a host picks its
// own array type for it in one place.
inline constexpr std::array<const char*, 4> kElementClassNames = {"double", "single", "uint8", "uint16"};
constexpr const char* ElementClassName(ElementKind kind) { return kElementClassNames[static_cast<std::size_t>(kind)]; }

template <typename F>
decltype(auto) WithElementType(ElementKind kind, F&& f) {
  switch (kind) {
    case ElementKind::kDouble: return f(static_cast<double*>(nullptr));
    case ElementKind::kSingle: return f(static_cast<float*>(nullptr));
    case ElementKind::kUint8: return f(static_cast<std::uint8_t*>(nullptr));
    case ElementKind::kUint16: break;
  }
  return f(static_cast<std::uint16_t*>(nullptr));
}

struct DataView {
  void* elements = nullptr;  // may be null when the view holds no element
  std::uint64_t rows = 0;    // M: elements of one column
  std::uint64_t columns = 0;
  ElementKind kind = ElementKind::kSingle;
};

// The view's elements fit in memory, so the products cannot wrap.
inline std::uint64_t ElementCount(const DataView& view) { return view.rows * view.columns; }
inline std::uint64_t ByteCount(const DataView& view) { return ElementCount(view) * ElementSize(view.kind); }

}  // namespace vexload
