// Checked reading of the values in a test file description. Every reader
// returns false and says why in `error` when a value is missing where it is
// required, of the wrong JSON type or out of its range; the encoders then
// stop, and the tool exits with that message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/buffer_header_writer.h"
#include "tests/support/bytes.h"

namespace vexload::vexwrite {

using Json = nlohmann::json;
using testing::Bytes;
using testing::SampleClass;

enum class Presence { kOptional, kRequired };

// The body must be an object whose names are all among `knownNames`.
bool CheckObject(const Json& body, std::initializer_list<std::string_view> knownNames, std::string& error);

// "\"name\": message", the message about one field of an object.
std::string FieldMessage(std::string_view name, std::string_view message);

// Every one of `names` is present in the object.
bool RequireFields(const Json& object, std::initializer_list<std::string_view> names, std::string& error);

// An integer in min..max; a JSON number with no fraction counts (1e3 is 1000).
bool ReadInteger(const Json& value, std::int64_t min, std::int64_t max, std::int64_t& result, std::string& error);

// A named field of an object; an absent optional field leaves `result` as it is.
bool ReadIntegerField(const Json& object, std::string_view name, Presence presence, std::int64_t min, std::int64_t max,
                      std::int64_t& result, std::string& error);
bool ReadStringField(const Json& object, std::string_view name, Presence presence, std::string& result,
                     std::string& error);

// Optional header words: a 16-bit or 32-bit field takes its signed and its
// unsigned range, so a test may state a stored 0xFFFD as 65533 or as -3.
bool ReadWord16Field(const Json& object, std::string_view name, std::int32_t& result, std::string& error);
bool ReadWord32Field(const Json& object, std::string_view name, std::int64_t& result, std::string& error);

// "uint8", "uint16", "single" or "double".
bool ReadSampleClass(const Json& value, SampleClass& result, std::string& error);

// A list of samples of the class: a JSON array, or one number alone (Octave's
// jsonencode writes a one-element vector so). Integer classes take integers
// of their range. Single and double take numbers, and texts of numbers for
// what JSON cannot carry exactly ("-0", "1e-300", "NaN", "Inf", "-Inf");
// single only numbers a float can hold, rounded to the nearest float.
bool ReadSamples(const Json& value, SampleClass sampleClass, std::vector<double>& result, std::string& error);

// Pairs of hex digits; blanks between them are ignored ("0a0b", "0a 0b").
bool ReadHexBytes(const Json& value, Bytes& result, std::string& error);

// One number of the class single, read as ReadSamples reads one, as a float.
bool ReadFloat(const Json& value, float& result, std::string& error);

// A text of 8-bit characters: a JSON string gives its own bytes (UTF-8 for
// what is not ASCII), {"hex": "e9 41"} gives exactly the bytes stated.
bool ReadTextBytes(const Json& value, std::string& result, std::string& error);
bool ReadTextField(const Json& object, std::string_view name, Presence presence, std::string& result,
                   std::string& error);

}  // namespace vexload::vexwrite
