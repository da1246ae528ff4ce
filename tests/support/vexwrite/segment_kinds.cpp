#include "tests/support/vexwrite/segment_kinds.h"

#include <algorithm>
#include <iterator>

namespace vexload::vexwrite {

namespace {

constexpr SegmentKind kSegmentKinds[] = {
    {"bufferHeader", EncodeBufferHeaderSegment},
    {"raw", EncodeRawSegment},
    {"hex", EncodeHexSegment},
    {"zeros", EncodeZerosSegment},
    {"legacyHeader", EncodeLegacyHeaderSegment},
    {"byteDelta", EncodeByteDeltaSegment},
    {"packed8", EncodePacked8Segment},
    {"packed12", EncodePacked12Segment},
    {"deflate", EncodeDeflateSegment},
    {"attribute", EncodeAttributeSegment},
};

}  // namespace

const SegmentKind* FindSegmentKind(std::string_view name) {
  const auto found = std::find_if(std::begin(kSegmentKinds), std::end(kSegmentKinds),
                                  [name](const SegmentKind& kind) { return kind.name == name; });
  return found == std::end(kSegmentKinds) ? nullptr : found;
}

std::span<const SegmentKind> SegmentKinds() { return kSegmentKinds; }

}  // namespace vexload::vexwrite
