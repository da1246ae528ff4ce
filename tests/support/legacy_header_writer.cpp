/*
 * Lays out a 256-byte legacy header at fixed byte offsets. EncodeLegacyHeader starts from a block
 * of the fill byte and overwrites the fields in it, so gaps and the rest of short texts keep that
 * byte. Integers and floats go through the Put helpers, texts through PutFieldText, and the three
 * axis blocks through PutAxis.
 */
#include "tests/support/legacy_header_writer.h"

#include <stdexcept>

namespace vexload::testing {

namespace {

void PutFieldText(Bytes& header, std::size_t offset, const std::string& text, std::size_t width) {
  if (text.size() > width) throw std::invalid_argument("text longer than its field: " + text);
  PutText(header, offset, text, width);
  // The NUL is written explicitly because the fill byte may be nonzero. A 9-byte date fills 34 to
  // 42 and gets none, as 43 starts the time.
  if (text.size() < width) header[offset + text.size()] = 0;
}

// Takes 4 + 4 + 11 + 11 = 30 bytes. The axes start 32 apart, so two fill bytes follow each.
void PutAxis(Bytes& header, std::size_t offset, const LegacyAxisFields& axis) {
  PutFloat32(header, offset, axis.factor);
  PutFloat32(header, offset + 4, axis.offset);
  PutFieldText(header, offset + 8, axis.label, 11);
  PutFieldText(header, offset + 19, axis.unit, 11);
}

}  // namespace

Bytes EncodeLegacyHeader(const LegacyHeaderFields& fields) {
  Bytes header(256, fields.fillByte);
  PutInt16(header, 0, fields.imageType);
  PutInt16(header, 10, fields.rows);
  PutInt16(header, 12, fields.columns);
  PutInt16(header, 14, fields.subType);
  PutInt16(header, 18, fields.frameCount);
  PutInt16(header, 20, fields.grid);
  header[33] = static_cast<std::uint8_t>(fields.version);
  PutFieldText(header, 34, fields.date, 9);
  PutFieldText(header, 43, fields.time, 9);
  PutAxis(header, 54, fields.axisX);
  PutAxis(header, 86, fields.axisY);
  PutAxis(header, 118, fields.axisI);
  PutFieldText(header, 148, fields.comment1, 40);
  PutFieldText(header, 188, fields.comment2, 40);
  PutInt32(header, 228, fields.longRows);
  PutInt32(header, 232, fields.longColumns);
  PutInt32(header, 236, fields.depth);
  PutInt16(header, 240, fields.extraPlanes);
  return header;
}

}  // namespace vexload::testing
