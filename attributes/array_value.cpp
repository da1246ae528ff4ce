// Array values: a NUL-terminated name, then little-endian numbers from the
// next multiple of 4 that leaves room for the name's NUL.
#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <string>

#include "attributes/attribute_reader.h"
#include "core/little_endian.h"

namespace vexload {

namespace {

std::size_t ElementWidth(ArrayElementKind kind) { return kind == ArrayElementKind::kUint16 ? 2 : 4; }

// A number that is not finite, as a standard stream in the classic locale
// writes it, as the text always had it.
void AppendNotFinite(std::string& text, double number) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << number;
  if (!stream) throw std::bad_alloc();
  text.append(stream.str());
}

// As a standard stream in the classic locale writes it (%g, 6 digits), which
// std::to_chars gives without a stream's locale and allocation.
void AppendElement(std::string& text, ArrayElementKind kind, std::uint32_t word) {
  char digits[32];
  std::to_chars_result written{digits, std::errc{}};
  switch (kind) {
    case ArrayElementKind::kFloat32: {
      float number;
      std::memcpy(&number, &word, sizeof number);
      if (!std::isfinite(number)) return AppendNotFinite(text, number);
      written =
          std::to_chars(digits, digits + sizeof digits, static_cast<double>(number), std::chars_format::general, 6);
      break;
    }
    case ArrayElementKind::kInt32:
      written = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(word));
      break;
    case ArrayElementKind::kUint16:
      written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint16_t>(word));
      break;
  }
  text.append(digits, written.ptr);
}

}  // namespace

bool AppendArrayText(const char* value, std::int32_t size, ArrayElementKind kind, std::string& out,
                     const StopCheck& stop) {
  const std::size_t length = size > 0 ? static_cast<std::size_t>(size) : 0;
  const void* nameEnd = std::memchr(value, '\0', length);
  // A name without NUL runs to the end of the value and leaves no elements.
  const std::size_t nameLength =
      nameEnd != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nameEnd) - value) : length;
  const std::size_t elementOffset = 4 * ((nameLength + 1) / 4) + 4;
  const std::size_t width = ElementWidth(kind);
  const std::size_t count = length > elementOffset ? (length - elementOffset) / width : 0;

  // Made apart, so that out gains the whole text or nothing. No locale of
  // the host's brings digit grouping or a decimal comma to it.
  std::string text = "=";
  const auto* bytes = reinterpret_cast<const unsigned char*>(value);
  // Half a billion elements take the text formatting a minute.
  constexpr std::size_t kElementsBetweenStopChecks = std::size_t{1} << 16;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kElementsBetweenStopChecks == kElementsBetweenStopChecks - 1 && IsStopRequested(stop)) return false;
    AppendElement(text, kind, static_cast<std::uint32_t>(LoadLittleEndian(bytes + elementOffset + i * width, width)));
    text.push_back(';');
  }
  out.append(text);
  return true;
}

}  // namespace vexload
