#include "tests/support/vexwrite/description.h"

#include "tests/support/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

namespace {

std::string KnownKinds() {
  std::string names;
  for (const SegmentKind& kind : SegmentKinds()) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  return names;
}

}  // namespace

bool EncodeDescription(const Json& description, Bytes& file, std::string& error) {
  if (!CheckObject(description, {"segments"}, error) || !RequireFields(description, {"segments"}, error)) {
    error = "description: " + error;
    return false;
  }
  const Json& segments = description["segments"];
  if (!segments.is_array()) {
    error = "description: \"segments\" is not a list";
    return false;
  }
  Bytes bytes;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string where = "segments[" + std::to_string(i) + "]";
    const Json& segment = segments[i];
    if (!segment.is_object() || segment.size() != 1) {
      error = where + ": a segment is an object with one name, its kind, got " + segment.dump();
      return false;
    }
    const std::string& kindName = segment.begin().key();
    const SegmentKind* kind = FindSegmentKind(kindName);
    if (kind == nullptr) {
      error = where + ": unknown kind \"" + kindName + "\" (known: " + KnownKinds() + ")";
      return false;
    }
    if (!kind->encode(segment.begin().value(), bytes, error)) {
      error = where + " (" + kindName + "): " + error;
      return false;
    }
  }
  file = std::move(bytes);
  return true;
}

}  // namespace vexload::vexwrite
