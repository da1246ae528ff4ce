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
