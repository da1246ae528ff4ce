// The kinds of segment that a test file description may hold, and their
// encoders. A segment is a JSON object with one name, the kind, whose value
// (the body) the kind's encoder turns into bytes appended to the file.
//
// To add a kind: write its encoder (a new .cpp file in this folder is built
// with the tool), declare it below and add its row to kSegmentKinds in
// segment_kinds.cpp, with a line on its body for --help.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tests/support/vexwrite/description_values.h"

namespace vexload::vexwrite {

// Appends the segment's bytes to `file`, or returns false and says why in `error`.
using SegmentEncoder = bool (*)(const Json& body, Bytes& file, std::string& error);

struct SegmentKind {
  std::string_view name;
  SegmentEncoder encode;
  std::string_view body;  // what the body holds, for vexwrite --help
};

// The row of the kind, or null for a name that no row holds.
const SegmentKind* FindSegmentKind(std::string_view name);
std::span<const SegmentKind> SegmentKinds();

// buffer_segments.cpp
bool EncodeBufferHeaderSegment(const Json& body, Bytes& file, std::string& error);
bool EncodeRawSegment(const Json& body, Bytes& file, std::string& error);

// byte_segments.cpp
bool EncodeHexSegment(const Json& body, Bytes& file, std::string& error);
bool EncodeZerosSegment(const Json& body, Bytes& file, std::string& error);

// legacy_segments.cpp
bool EncodeLegacyHeaderSegment(const Json& body, Bytes& file, std::string& error);

// packing_segments.cpp
bool EncodeByteDeltaSegment(const Json& body, Bytes& file, std::string& error);
bool EncodePacked8Segment(const Json& body, Bytes& file, std::string& error);
bool EncodePacked12Segment(const Json& body, Bytes& file, std::string& error);
bool EncodeDeflateSegment(const Json& body, Bytes& file, std::string& error);

// attribute_segments.cpp
bool EncodeAttributeSegment(const Json& body, Bytes& file, std::string& error);

}  // namespace vexload::vexwrite
