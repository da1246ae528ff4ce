#include "tests/support/vexwrite/segment_kinds.h"

#include <algorithm>
#include <iterator>

namespace vexload::vexwrite {

namespace {

constexpr SegmentKind kSegmentKinds[] = {
    {"bufferHeader", EncodeBufferHeaderSegment,
     "a buffer header: headerKind, packType, bufferFormat, isSparse, sizeX, sizeY, sizeZ, sizeF, "
     "scalarPlanes, grid (missing fields are 0, sizeZ and sizeF 1)"},
    {"raw", EncodeRawSegment,
     "samples as stored: class (uint8, uint16, single, double) and samples (a list or one number; "
     "floating-point samples also as texts such as \"NaN\", \"-0\")"},
    {"hex", EncodeHexSegment, "exact bytes: a text of hex digit pairs, blanks allowed between pairs"},
    {"zeros", EncodeZerosSegment, "a count of zero bytes"},
    {"legacyHeader", EncodeLegacyHeaderSegment,
     "a legacy image header: imageType, rows, columns, subType, frameCount, grid, version, extraPlanes, "
     "longRows, longColumns, depth, fillByte; texts date, time, comment1, comment2; axes axisX, axisY, "
     "axisI as {factor, offset, label, unit}"},
    {"byteDelta", EncodeByteDeltaSegment,
     "a byte-delta block: samples (uint16), optional steps [{code: literal, literalRun, difference or "
     "nibbleRun, samples: n}], a lead-in a, b, fill, truncatedBytes"},
    {"packed8", EncodePacked8Segment, "an 8-bit packed block: samples, rows, optional fill, truncatedBytes"},
    {"packed12", EncodePacked12Segment, "a 12-bit packed block: samples, rows, optional truncatedBytes"},
    {"deflate", EncodeDeflateSegment,
     "a deflate block: class, samples, optional level; for damaged streams statedLength, truncatedBytes, "
     "breakAdler32"},
    {"attribute", EncodeAttributeSegment,
     "an attribute record: type (scaleX, scaleY, scaleZ, scaleI, scaleF, comment, freeText, date, time, floatArray, "
     "int32Array, uint16Array, end, or a number) and a value as text, lines, hex, or an array (name with "
     "floats, int32s or uint16s, optional elementOffset); size overrides the stated size"},
};

}  // namespace

const SegmentKind* FindSegmentKind(std::string_view name) {
  const auto found = std::find_if(std::begin(kSegmentKinds), std::end(kSegmentKinds),
                                  [name](const SegmentKind& kind) { return kind.name == name; });
  return found == std::end(kSegmentKinds) ? nullptr : found;
}

std::span<const SegmentKind> SegmentKinds() { return kSegmentKinds; }

}  // namespace vexload::vexwrite
