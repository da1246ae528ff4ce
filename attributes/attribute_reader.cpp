// The attribute block: records of a 32-bit type, a 32-bit size and size value
// bytes, up to a record of type 0 or the end of the file.
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "attributes/attribute_reader.h"
#include "core/little_endian.h"

namespace vexload {

namespace {

enum class ValueKind { kText, kScale, kArray };

struct RecordKind {
  const char* key;
  ValueKind valueKind;
  std::string AttributeValues::*textMember;  // for text values that the AttributeValues keeps
  std::size_t axis;                          // for scale values
  ArrayElementKind elementKind;              // for array values
};

constexpr RecordKind kFreeText = {"", ValueKind::kText, nullptr, 0, ArrayElementKind::kFloat32};

constexpr RecordKind Scale(const char* key, std::size_t axis) {
  return {key, ValueKind::kScale, nullptr, axis, ArrayElementKind::kFloat32};
}
constexpr RecordKind Text(const char* key, std::string AttributeValues::*member) {
  return {key, ValueKind::kText, member, 0, ArrayElementKind::kFloat32};
}
constexpr RecordKind Array(ArrayElementKind elementKind) { return {"", ValueKind::kArray, nullptr, 0, elementKind}; }

// By record type; type 0 ends the block and never gets here.
const std::array<RecordKind, 13> kRecordKinds = {
    kFreeText,
    Scale("_SCALE_X=", kAxisX),
    Scale("_SCALE_Y=", kAxisY),
    Scale("_SCALE_Z=", kAxisZ),
    Scale("_SCALE_I=", kAxisI),
    Text("_COMMENT=", &AttributeValues::comment),
    kFreeText,
    Scale("_SCALE_F=", kAxisF),
    Array(ArrayElementKind::kFloat32),
    Array(ArrayElementKind::kInt32),
    Array(ArrayElementKind::kUint16),
    Text("_TIME=", &AttributeValues::time),
    Text("_DATE=", &AttributeValues::date),
};

const RecordKind& RecordKindOf(std::int32_t type) {
  if (type < 0 || static_cast<std::size_t>(type) >= kRecordKinds.size()) return kFreeText;
  return kRecordKinds[static_cast<std::size_t>(type)];
}

struct RecordHead {
  std::int32_t type = 0;
  std::int32_t size = 0;
};

bool ReadRecordHead(InputStream& stream, RecordHead& head, const StopCheck& stop) {
  unsigned char bytes[8];
  if (ReadBytes(stream, bytes, sizeof bytes, stop) != sizeof bytes) return false;
  head.type = LoadInt32(bytes);
  head.size = LoadInt32(bytes + 4);
  return true;
}

std::size_t TextLength(const char* value, std::size_t length) {
  const void* end = std::memchr(value, '\0', length);
  return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - value) : length;
}

// Handles one whole value (length bytes and a NUL) and appends its line.
// Throws std::bad_alloc, leaving text as it was, when memory runs out; a
// stop ends it early, with text as it was and the stream faulted.
void AppendRecordLine(const RecordKind& kind, char* value, std::int32_t size, AttributeValues* values,
                      std::string& text, InputStream& stream, const StopCheck& stop) {
  const auto length = static_cast<std::size_t>(size);
  std::string arrayText;
  switch (kind.valueKind) {
    case ValueKind::kScale: ParseScale(value, size, values != nullptr ? &values->scales[kind.axis] : nullptr); break;
    case ValueKind::kText:
      if (values != nullptr && kind.textMember != nullptr) {
        (values->*kind.textMember).assign(value, TextLength(value, length));
      }
      break;
    case ValueKind::kArray:
      if (!AppendArrayText(value, size, kind.elementKind, arrayText, stop)) {
        stream.fault = Outcome(ErrorCode::kStopped);
        stream.failed = true;
        return;
      }
      break;
  }
  // The AttributeValues keeps its LFs; only the line shows them as ';'.
  const std::size_t valueLength = TextLength(value, length);
  for (std::size_t i = 0; i < valueLength; ++i) {
    if (value[i] == '\n') value[i] = ';';
  }
  const std::size_t keyLength = std::strlen(kind.key);
  // Reserved first, so that the line goes in whole or not at all.
  text.reserve(text.size() + keyLength + valueLength + arrayText.size() + 1);
  text.append(kind.key, keyLength);
  text.append(value, valueLength);
  text.append(arrayText);
  text.push_back('\n');
}

}  // namespace

std::string ReadAttributes(InputStream& stream, AttributeValues* values, const StopCheck& stop) {
  std::string text;
  if (values != nullptr) {
    values->date.clear();
    values->time.clear();
    values->comment.clear();
    values->scales.fill(ScaleInfo{});
  }
  try {
    for (;;) {
      if (stream.failed || stream.atEnd) break;
      RecordHead head;
      if (!ReadRecordHead(stream, head, stop) || head.type == 0) break;
      if (head.size <= 0) continue;
      // A size the file cannot hold is damage, not a reason to ask for gigabytes.
      const auto length = static_cast<std::size_t>(head.size);
      if (BytesAvailable(stream, length, stop) < length) break;
      const std::unique_ptr<char[]> value(new char[length + 1]);
      if (ReadBytes(stream, value.get(), length, stop) != length) break;
      value[length] = '\0';
      AppendRecordLine(RecordKindOf(head.type), value.get(), head.size, values, text, stream, stop);
    }
  } catch (const std::bad_alloc&) {
    // The lines before the record that needed the memory stand.
  }
  return text;
}

}  // namespace vexload
