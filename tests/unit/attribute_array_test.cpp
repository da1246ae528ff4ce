#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "attributes/attribute_reader.h"
#include "tests/support/attribute_writer.h"

namespace vexload {
namespace {

using testing::ArrayValue;
using testing::Bytes;
using testing::Float32Elements;
using testing::Int32Elements;
using testing::Uint16Elements;

// The value in a buffer of exactly size + 1 bytes, as the block reader hands
// it over, so that a read past it is caught.
std::string ArrayText(ArrayElementKind kind, const Bytes& value) {
  std::vector<char> buffer(value.begin(), value.end());
  buffer.push_back('\0');
  std::string out;
  AppendArrayText(buffer.data(), static_cast<std::int32_t>(value.size()), kind, out);
  return out;
}

Bytes WithTrailer(Bytes value, std::size_t trailingBytes) {
  value.insert(value.end(), trailingBytes, 0x7F);
  return value;
}

struct ArrayCase {
  const char* name;
  ArrayElementKind kind;
  Bytes value;
  std::string text;
};

// Every element as the C library's %g (6 digits) writes it in the classic
// locale, which a standard stream writes too: the other side of the reader's
// own conversion. Random bit patterns reach every exponent, subnormals and
// the numbers whose sixth digit rounds up; the values that are not finite
// keep the stream's text, whatever the platform's.
TEST(AppendArrayText, FloatElementsAreTheCLibrarysGeneralNotationToTheLastDigit) {
  std::vector<float> numbers = {0.0f,
                                -0.0f,
                                1.0f,
                                999999.5f,
                                9999995.0f,
                                0.0001f,
                                0.00001f,
                                1e-5f,
                                123456.5f,
                                std::numeric_limits<float>::min(),
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max()};
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    float number;
    std::memcpy(&number, &state, sizeof number);
    if (std::isfinite(number)) numbers.push_back(number);
  }
  std::string expected = "=";
  for (const float number : numbers) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%g", static_cast<double>(number));
    expected += digits;
    expected += ';';
  }
  EXPECT_EQ(ArrayText(ArrayElementKind::kFloat32, ArrayValue("T", Float32Elements(numbers))), expected);
  for (const float number : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()}) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << '=' << static_cast<double>(number) << ';';
    EXPECT_EQ(ArrayText(ArrayElementKind::kFloat32, ArrayValue("T", Float32Elements({number}))), stream.str());
  }
}

TEST(AppendArrayText, WritesEveryElementOfEachKind) {
  const ArrayCase cases[] = {
      {"uint16", ArrayElementKind::kUint16, ArrayValue("Gain", Uint16Elements({3, 65535})), "=3;65535;"},
      {"int32", ArrayElementKind::kInt32, ArrayValue("Ids", Int32Elements({7, -2})), "=7;-2;"},
      {"float32", ArrayElementKind::kFloat32, ArrayValue("T", Float32Elements({0.5f, 1234.5678f, -0.1f})),
       "=0.5;1234.57;-0.1;"},
      {"int32 limits", ArrayElementKind::kInt32,
       ArrayValue(
           "L", Int32Elements({std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max()})),
       "=-2147483648;0;2147483647;"},
      {"uint16 extremes", ArrayElementKind::kUint16, ArrayValue("U", Uint16Elements({0, 1, 32768, 65535})),
       "=0;1;32768;65535;"},
      {"no elements", ArrayElementKind::kInt32, ArrayValue("None", {}), "="},
      {"empty name", ArrayElementKind::kUint16, ArrayValue("", Uint16Elements({9})), "=9;"},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArrayText(c.kind, c.value), c.text);
  }
}

TEST(AppendArrayText, FloatsInGeneralNotationWithSixDigits) {
  const std::vector<float> values = {3,      0.1f, 0.0001f,  0.00001f, 123456, 1234567,
                                     100000, 1e6f, -2.5e-7f, 16777216, -0.0f};
  EXPECT_EQ(ArrayText(ArrayElementKind::kFloat32, ArrayValue("F", Float32Elements(values))),
            "=3;0.1;0.0001;1e-05;123456;1.23457e+06;100000;1e+06;-2.5e-07;1.67772e+07;-0;");
}

TEST(AppendArrayText, ElementsStartAtTheMultipleOfFourAfterTheName) {
  struct OffsetCase {
    std::string name;
    std::size_t elementOffset;
  };
  const OffsetCase cases[] = {
      {"", 4},
      {"ab", 4},
      {"abc", 8},
      {"abcdef", 8},
      {"abcdefg", 12},
      {"abcdefghij", 12},
      {"abcdefghijk", 16},
      {"abcdefghijklmn", 16},
      {"abcdefghijklmno", 20},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(testing::ArrayElementOffset(c.name.size()), c.elementOffset);
    // The filler before the elements would show as other numbers.
    EXPECT_EQ(ArrayText(ArrayElementKind::kUint16, ArrayValue(c.name, Uint16Elements({1, 2}), c.elementOffset)),
              "=1;2;");
    EXPECT_EQ(ArrayText(ArrayElementKind::kInt32, ArrayValue(c.name, Int32Elements({-3}), c.elementOffset)), "=-3;");
  }
}

TEST(AppendArrayText, BytesOfAnIncompleteLastElementAreIgnored) {
  EXPECT_EQ(ArrayText(ArrayElementKind::kUint16, WithTrailer(ArrayValue("Odd", Uint16Elements({4, 5})), 1)), "=4;5;");
  for (std::size_t trailing = 1; trailing <= 3; ++trailing) {
    SCOPED_TRACE(trailing);
    EXPECT_EQ(ArrayText(ArrayElementKind::kInt32, WithTrailer(ArrayValue("I", Int32Elements({6})), trailing)), "=6;");
    EXPECT_EQ(ArrayText(ArrayElementKind::kFloat32, WithTrailer(ArrayValue("F", Float32Elements({0.25f})), trailing)),
              "=0.25;");
  }
}

TEST(AppendArrayText, ValueShorterThanTheElementOffsetHasNoElements) {
  const auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  const Bytes cases[] = {
      bytes(std::string_view("abc\0", 4)),      // elements would start at 8
      bytes(std::string_view("abcdef\0x", 8)),  // exactly at the offset: no element bytes
      bytes("abcdefgh"),                        // a name without NUL runs to the end
      bytes("a"),
  };
  for (const Bytes& value : cases) {
    for (const ArrayElementKind kind :
         {ArrayElementKind::kFloat32, ArrayElementKind::kInt32, ArrayElementKind::kUint16}) {
      EXPECT_EQ(ArrayText(kind, value), "=");
    }
  }
}

TEST(AppendArrayText, AppendsToWhatTheTextHolds) {
  const Bytes value = ArrayValue("G", Uint16Elements({1}));
  std::vector<char> buffer(value.begin(), value.end());
  buffer.push_back('\0');
  std::string out = "G";
  AppendArrayText(buffer.data(), static_cast<std::int32_t>(value.size()), ArrayElementKind::kUint16, out);
  EXPECT_EQ(out, "G=1;");
}

}  // namespace
}  // namespace vexload
