#include "tests/support/vexwrite/description_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vexload::vexwrite {

namespace {

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name);
  quoted.push_back('"');
  return quoted;
}

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// A decimal number as std::from_chars reads one, which libc++ does not offer
// for floating point: strtod (vexwrite keeps the "C" locale) without the
// leading blanks, plus sign and hexadecimal form that strtod alone accepts.
bool ParseDecimal(const std::string& text, double& result) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '+' ||
      text.find_first_of("xX") != std::string::npos) {
    return false;
  }
  errno = 0;
  char* stop = nullptr;
  result = std::strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size()) return false;
  // Out of range: beyond the largest double, or below the smallest one.
  return errno != ERANGE || (!std::isinf(result) && result != 0);
}

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool ReadFloatSample(const Json& value, SampleClass sampleClass, double& result, std::string& error) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == "NaN") {
      result = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "Inf") {
      result = std::numeric_limits<double>::infinity();
    } else if (text == "-Inf") {
      result = -std::numeric_limits<double>::infinity();
    } else {
      if (!ParseDecimal(text, result)) {
        return Fail(error, Quoted(text) + " is not a number, NaN, Inf or -Inf");
      }
    }
  } else if (value.is_number()) {
    result = value.get<double>();
  } else {
    return Fail(error, value.dump() + " is not a number");
  }
  if (sampleClass == SampleClass::kSingle && std::isfinite(result) && std::fabs(result) > FLT_MAX) {
    return Fail(error, value.dump() + " does not fit in a single");
  }
  return true;
}

}  // namespace

std::string FieldMessage(std::string_view name, std::string_view message) {
  std::string text = Quoted(name);
  text.append(": ").append(message);
  return text;
}

bool CheckObject(const Json& body, std::initializer_list<std::string_view> knownNames, std::string& error) {
  if (!body.is_object()) return Fail(error, "expected an object, got " + body.dump());
  for (const auto& [name, value] : body.items()) {
    if (std::find(knownNames.begin(), knownNames.end(), name) == knownNames.end()) {
      std::string known;
      for (const std::string_view knownName : knownNames) known += (known.empty() ? "" : ", ") + std::string(knownName);
      return Fail(error, "unknown field " + Quoted(name) + " (known: " + known + ")");
    }
  }
  return true;
}

bool RequireFields(const Json& object, std::initializer_list<std::string_view> names, std::string& error) {
  for (const std::string_view name : names) {
    if (!object.contains(name)) return Fail(error, "field " + Quoted(name) + " is missing");
  }
  return true;
}

bool ReadInteger(const Json& value, std::int64_t min, std::int64_t max, std::int64_t& result, std::string& error) {
  std::int64_t integer = 0;
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Fail(error, value.dump() + " is outside " + std::to_string(min) + ".." + std::to_string(max));
    }
    integer = static_cast<std::int64_t>(unsignedValue);
  } else if (value.is_number_integer()) {
    integer = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    // Compared as doubles first, so that no out-of-range double is converted.
    if (!(number == std::floor(number)) || std::fabs(number) >= 9.0e18 || number < static_cast<double>(min) ||
        number > static_cast<double>(max)) {
      return Fail(error, value.dump() + " is not an integer in " + std::to_string(min) + ".." + std::to_string(max));
    }
    integer = static_cast<std::int64_t>(number);
  } else {
    return Fail(error, value.dump() + " is not an integer");
  }
  if (integer < min || integer > max) {
    return Fail(error, value.dump() + " is outside " + std::to_string(min) + ".." + std::to_string(max));
  }
  result = integer;
  return true;
}

bool ReadIntegerField(const Json& object, std::string_view name, Presence presence, std::int64_t min, std::int64_t max,
                      std::int64_t& result, std::string& error) {
  const auto found = object.find(name);
  if (found == object.end()) {
    if (presence == Presence::kRequired) return Fail(error, "field " + Quoted(name) + " is missing");
    return true;
  }
  if (!ReadInteger(*found, min, max, result, error)) return Fail(error, Quoted(name) + ": " + error);
  return true;
}

bool ReadWord16Field(const Json& object, std::string_view name, std::int32_t& result, std::string& error) {
  std::int64_t value = result;
  if (!ReadIntegerField(object, name, Presence::kOptional, std::numeric_limits<std::int16_t>::min(),
                        std::numeric_limits<std::uint16_t>::max(), value, error)) {
    return false;
  }
  result = static_cast<std::int32_t>(value);
  return true;
}

bool ReadWord32Field(const Json& object, std::string_view name, std::int64_t& result, std::string& error) {
  return ReadIntegerField(object, name, Presence::kOptional, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::uint32_t>::max(), result, error);
}

bool ReadStringField(const Json& object, std::string_view name, Presence presence, std::string& result,
                     std::string& error) {
  const auto found = object.find(name);
  if (found == object.end()) {
    if (presence == Presence::kRequired) return Fail(error, "field " + Quoted(name) + " is missing");
    return true;
  }
  if (!found->is_string()) return Fail(error, Quoted(name) + ": " + found->dump() + " is not a text");
  result = found->get<std::string>();
  return true;
}

bool ReadSampleClass(const Json& value, SampleClass& result, std::string& error) {
  struct NamedClass {
    std::string_view name;
    SampleClass sampleClass;
  };
  static constexpr NamedClass kClasses[] = {
      {"uint8", SampleClass::kUint8},
      {"uint16", SampleClass::kUint16},
      {"single", SampleClass::kSingle},
      {"double", SampleClass::kDouble},
  };
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    for (const NamedClass& named : kClasses) {
      if (named.name == name) {
        result = named.sampleClass;
        return true;
      }
    }
  }
  return Fail(error, value.dump() + " is not a sample class (uint8, uint16, single or double)");
}

bool ReadSamples(const Json& value, SampleClass sampleClass, std::vector<double>& result, std::string& error) {
  const Json list = value.is_array() ? value : Json::array({value});
  std::vector<double> samples;
  samples.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    double sample = 0;
    std::string why;
    bool ok = false;
    if (sampleClass == SampleClass::kUint8 || sampleClass == SampleClass::kUint16) {
      std::int64_t integer = 0;
      ok = ReadInteger(list[i], 0, sampleClass == SampleClass::kUint8 ? 0xFF : 0xFFFF, integer, why);
      sample = static_cast<double>(integer);
    } else {
      ok = ReadFloatSample(list[i], sampleClass, sample, why);
    }
    if (!ok) return Fail(error, "samples[" + std::to_string(i) + "]: " + why);
    samples.push_back(sample);
  }
  result = std::move(samples);
  return true;
}

bool ReadHexBytes(const Json& value, Bytes& result, std::string& error) {
  if (!value.is_string()) return Fail(error, value.dump() + " is not a text of hex digits");
  const std::string text = value.get<std::string>();
  Bytes bytes;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      if (high >= 0) return Fail(error, "a blank splits a byte at position " + std::to_string(i));
      continue;
    }
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) {
      return Fail(error, Quoted(text.substr(i, 1)) + " at position " + std::to_string(i) + " is not a hex digit");
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) return Fail(error, "an odd number of hex digits");
  result = std::move(bytes);
  return true;
}

bool ReadFloat(const Json& value, float& result, std::string& error) {
  double number = 0;
  if (!ReadFloatSample(value, SampleClass::kSingle, number, error)) return false;
  result = static_cast<float>(number);
  return true;
}

bool ReadTextBytes(const Json& value, std::string& result, std::string& error) {
  if (value.is_string()) {
    result = value.get<std::string>();
    return true;
  }
  if (!value.is_object() || value.size() != 1 || !value.contains("hex")) {
    return Fail(error, value.dump() + " is not a text or {\"hex\": ...}");
  }
  Bytes bytes;
  if (!ReadHexBytes(value["hex"], bytes, error)) return false;
  result.assign(bytes.begin(), bytes.end());
  return true;
}

bool ReadTextField(const Json& object, std::string_view name, Presence presence, std::string& result,
                   std::string& error) {
  const auto found = object.find(name);
  if (found == object.end()) {
    if (presence == Presence::kRequired) return Fail(error, "field " + Quoted(name) + " is missing");
    return true;
  }
  if (!ReadTextBytes(*found, result, error)) return Fail(error, Quoted(name) + ": " + error);
  return true;
}

}  // namespace vexload::vexwrite
