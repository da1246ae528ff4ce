// Array values: a NUL-terminated name, then little-endian numbers from the
// next multiple of 4 that leaves room for the name's NUL.
#include <cstring>
#include <locale>
#include <new>
#include <sstream>

#include "attributes/attribute_reader.h"
#include "core/little_endian.h"

namespace vexload {

namespace {

std::size_t ElementWidth(ArrayElementKind kind) { return kind == ArrayElementKind::kUint16 ? 2 : 4; }

void WriteElement(std::ostringstream& text, ArrayElementKind kind, std::uint32_t word) {
  switch (kind) {
    case ArrayElementKind::kFloat32: {
      float number;
      std::memcpy(&number, &word, sizeof number);
      text << static_cast<double>(number);
      break;
    }
    case ArrayElementKind::kInt32: text << static_cast<std::int32_t>(word); break;
    case ArrayElementKind::kUint16: text << static_cast<std::uint16_t>(word); break;
  }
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

  std::ostringstream text;
  // The host's global locale must not bring digit grouping or a decimal comma.
  text.imbue(std::locale::classic());
  text << '=';
  const auto* bytes = reinterpret_cast<const unsigned char*>(value);
  // Half a billion elements take the text formatting a minute.
  constexpr std::size_t kElementsBetweenStopChecks = std::size_t{1} << 16;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kElementsBetweenStopChecks == kElementsBetweenStopChecks - 1 && IsStopRequested(stop)) return false;
    WriteElement(text, kind, static_cast<std::uint32_t>(LoadLittleEndian(bytes + elementOffset + i * width, width)));
    text << ';';
  }
  // A stream that ran out of memory only sets its bad state.
  if (!text) throw std::bad_alloc();
  // str(), not view(): libc++ before 17 has no ostringstream::view.
  out.append(text.str());
  return true;
}

}  // namespace vexload
