// One attribute record, through the project's attribute writer: its type, by
// name or number, and its value in the form that reads best for the type.
#include <cstdint>
#include <limits>

#include "tests/support/attribute_writer.h"
#include "tests/support/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

namespace {

namespace type = testing::attribute_type;

struct NamedType {
  std::string_view name;
  std::int32_t type;
};

constexpr NamedType kTypes[] = {
    {"end", type::kEnd},
    {"scaleX", type::kScaleX},
    {"scaleY", type::kScaleY},
    {"scaleZ", type::kScaleZ},
    {"scaleI", type::kScaleI},
    {"comment", type::kComment},
    {"freeText", type::kFreeText},
    {"scaleF", type::kScaleF},
    {"floatArray", type::kFloatArray},
    {"int32Array", type::kInt32Array},
    {"uint16Array", type::kUint16Array},
    {"time", type::kTime},
    {"date", type::kDate},
};

// The three array kinds, each with the type it stands for unless one is given.
struct ArrayKind {
  std::string_view elementsField;
  std::int32_t type;
};

constexpr ArrayKind kArrayKinds[] = {
    {"floats", type::kFloatArray},
    {"int32s", type::kInt32Array},
    {"uint16s", type::kUint16Array},
};

constexpr std::string_view kValueForms[] = {"text", "hex", "lines", "name"};

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

bool ReadType(const Json& value, std::int32_t& result, std::string& error) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    for (const NamedType& named : kTypes) {
      if (named.name == name) {
        result = named.type;
        return true;
      }
    }
    std::string known;
    for (const NamedType& named : kTypes) known += (known.empty() ? "" : ", ") + std::string(named.name);
    return Fail(error, FieldMessage("type", value.dump() + " is not a record type (" + known + ", or a number)"));
  }
  std::int64_t number = 0;
  if (!ReadInteger(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), number,
                   error)) {
    return Fail(error, FieldMessage("type", error));
  }
  result = static_cast<std::int32_t>(number);
  return true;
}

// A list of values, or one value alone, each read by readOne.
template <typename Element, typename ReadOne>
bool ReadList(const Json& value, std::string_view name, std::vector<Element>& result, std::string& error,
              ReadOne readOne) {
  const Json list = value.is_array() ? value : Json::array({value});
  for (std::size_t i = 0; i < list.size(); ++i) {
    Element element{};
    if (!readOne(list[i], element, error)) {
      return Fail(error, FieldMessage(std::string(name) + "[" + std::to_string(i) + "]", error));
    }
    result.push_back(element);
  }
  return true;
}

template <typename Integer>
bool ReadIntegerElement(const Json& value, Integer& result, std::string& error) {
  std::int64_t number = 0;
  if (!ReadInteger(value, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max(), number, error)) {
    return false;
  }
  result = static_cast<Integer>(number);
  return true;
}

bool ReadArrayElements(const Json& body, const ArrayKind& kind, Bytes& elements, std::string& error) {
  const Json& value = body[kind.elementsField];
  if (kind.type == type::kFloatArray) {
    std::vector<float> floats;
    if (!ReadList<float>(value, kind.elementsField, floats, error, ReadFloat)) return false;
    elements = testing::Float32Elements(floats);
  } else if (kind.type == type::kInt32Array) {
    std::vector<std::int32_t> integers;
    if (!ReadList<std::int32_t>(value, kind.elementsField, integers, error, ReadIntegerElement<std::int32_t>)) {
      return false;
    }
    elements = testing::Int32Elements(integers);
  } else {
    std::vector<std::uint16_t> integers;
    if (!ReadList<std::uint16_t>(value, kind.elementsField, integers, error, ReadIntegerElement<std::uint16_t>)) {
      return false;
    }
    elements = testing::Uint16Elements(integers);
  }
  return true;
}

// name, NUL, filler up to the element offset, then the elements.
bool ReadArrayValue(const Json& body, const ArrayKind* kind, Bytes& value, std::string& error) {
  std::string name;
  if (!ReadTextField(body, "name", Presence::kRequired, name, error)) return false;
  Bytes elements;
  if (kind != nullptr && !ReadArrayElements(body, *kind, elements, error)) return false;
  std::int64_t elementOffset = static_cast<std::int64_t>(testing::ArrayElementOffset(name.size()));
  if (!ReadIntegerField(body, "elementOffset", Presence::kOptional, static_cast<std::int64_t>(name.size()) + 1,
                        std::int64_t{1} << 20, elementOffset, error)) {
    return false;
  }
  value = testing::ArrayValue(name, elements, static_cast<std::size_t>(elementOffset));
  return true;
}

// Every line followed by one NUL, as scale values store their parts.
bool ReadLinesValue(const Json& body, Bytes& value, std::string& error) {
  std::vector<std::string> lines;
  if (!ReadList<std::string>(body["lines"], "lines", lines, error, ReadTextBytes)) return false;
  for (const std::string& line : lines) {
    testing::AppendText(value, line);
    value.push_back(0);
  }
  return true;
}

}  // namespace

bool EncodeAttributeSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(body,
                   {"type", "size", "text", "hex", "lines", "name", "floats", "int32s", "uint16s", "elementOffset"},
                   error)) {
    return false;
  }
  std::string_view valueForm;
  for (const std::string_view form : kValueForms) {
    if (!body.contains(form)) continue;
    if (!valueForm.empty()) {
      return Fail(error,
                  "a record has one value, given here as " + std::string(valueForm) + " and as " + std::string(form));
    }
    valueForm = form;
  }
  const ArrayKind* arrayKind = nullptr;
  for (const ArrayKind& kind : kArrayKinds) {
    if (!body.contains(kind.elementsField)) continue;
    if (arrayKind != nullptr) return Fail(error, "an array has one kind of elements");
    arrayKind = &kind;
  }
  if (valueForm != "name" && (arrayKind != nullptr || body.contains("elementOffset"))) {
    return Fail(error, "array elements and \"elementOffset\" belong to an array value, which has a \"name\"");
  }

  std::int32_t recordType = 0;
  if (body.contains("type")) {
    if (!ReadType(body["type"], recordType, error)) return false;
  } else if (arrayKind != nullptr) {
    recordType = arrayKind->type;
  } else {
    return Fail(error, "field \"type\" is missing");
  }

  Bytes value;
  bool ok = true;
  if (valueForm == "text") {
    std::string text;
    ok = ReadTextField(body, "text", Presence::kRequired, text, error);
    testing::AppendText(value, text);
    value.push_back(0);
  } else if (valueForm == "hex") {
    ok = ReadHexBytes(body["hex"], value, error);
    if (!ok) error = FieldMessage("hex", error);
  } else if (valueForm == "lines") {
    ok = ReadLinesValue(body, value, error);
  } else if (valueForm == "name") {
    ok = ReadArrayValue(body, arrayKind, value, error);
  }
  if (!ok) return false;

  // A stated size need not match the value: a damaged head, or a head alone.
  std::int64_t size = static_cast<std::int64_t>(value.size());
  if (!ReadIntegerField(body, "size", Presence::kOptional, std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::uint32_t>::max(), size, error)) {
    return false;
  }
  testing::Append(file, testing::AttributeHead(recordType, size));
  testing::Append(file, value);
  return true;
}

}  // namespace vexload::vexwrite
