#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attributes/attribute_reader.h"

namespace vexload {
namespace {

using namespace std::string_view_literals;

struct Scanned {
  ScaleInfo info;
  std::string textForm;
};

// The value in a buffer of exactly size + 1 bytes, as the block reader hands
// it over, so that a read past it is caught.
Scanned Parse(std::string_view value, const ScaleInfo& before = {}) {
  std::vector<char> buffer(value.begin(), value.end());
  buffer.push_back('\0');
  Scanned scanned{before, {}};
  ParseScale(buffer.data(), static_cast<std::int32_t>(value.size()), &scanned.info);
  EXPECT_EQ(buffer.back(), '\0');
  scanned.textForm.assign(buffer.data(), value.size());
  return scanned;
}

// Unit and description of at most 15 bytes.
ScaleInfo Scale(float factor, float offset, const char* unit, const char* description) {
  ScaleInfo info;
  info.factor = factor;
  info.offset = offset;
  std::memcpy(info.unit, unit, std::strlen(unit));
  std::memcpy(info.description, description, std::strlen(description));
  return info;
}

void ExpectScale(const ScaleInfo& actual, const ScaleInfo& expected) {
  EXPECT_EQ(actual.factor, expected.factor);
  EXPECT_EQ(actual.offset, expected.offset);
  // The whole fields: what follows the NUL must stay zero as well.
  EXPECT_EQ(std::string(actual.unit, sizeof actual.unit), std::string(expected.unit, sizeof expected.unit));
  EXPECT_EQ(std::string(actual.description, sizeof actual.description),
            std::string(expected.description, sizeof expected.description));
}

struct ScaleCase {
  const char* name;
  std::string_view value;
  ScaleInfo expected;
  std::string_view textForm;
};

TEST(ParseScale, ScansNumbersAndWordsAndWritesTheTextForm) {
  const ScaleCase cases[] = {
      {"parts on lines", "0.05 -12.5\0mm\0x\0"sv, Scale(0.05f, -12.5f, "mm", "x"), "0.05;-12.5;mm;x;"},
      {"no words", "2 0\0\0"sv, Scale(2, 0, "", ""), "2;0;;"},
      {"two-word description", "1 0\0mm\0x position\0"sv, Scale(1, 0, "mm", "x"), "1;0;mm;x;position;"},
      {"no number", "abc\0"sv, Scale(0, 0, "", ""), "abc;"},
      {"exponent forms", "1e-3 0\0s\0t\0"sv, Scale(0.001f, 0, "s", "t"), "1e-3;0;s;t;"},
      {"signed exponents", "2.5E+2 -1e1\0um\0depth\0"sv, Scale(250, -10, "um", "depth"), "2.5E+2;-1e1;um;depth;"},
      {"line feeds instead of NULs", "4 5\nnm\nz"sv, Scale(4, 5, "nm", "z"), "4;5;nm;z"},
      {"runs of white space", "  3\t\t4 \0\0km  far\0"sv, Scale(3, 4, "km", "far"), ";;3\t\t4;;;km;;far;"},
      {"numbers only, no NUL", "7 8"sv, Scale(7, 8, "", ""), "7;8"},
      {"one number", "9\0"sv, Scale(9, 0, "", ""), "9;"},
      {"bytes above 127 in words", "1 1\0\xB5m\0L\xE4nge\0"sv, Scale(1, 1, "\xB5m", "L\xE4nge"), "1;1;\xB5m;L\xE4nge;"},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Scanned scanned = Parse(c.value);
    ExpectScale(scanned.info, c.expected);
    EXPECT_EQ(scanned.textForm, c.textForm);
  }
}

TEST(ParseScale, CarriageReturnsScanLikeLineBreaksAndStayInTheText) {
  const Scanned plain = Parse("0.5 1\0mm\0width\0"sv);
  const Scanned withReturns = Parse("0.5 1\r\0mm\r\0width\r\0"sv);
  ExpectScale(withReturns.info, plain.info);
  ExpectScale(withReturns.info, Scale(0.5f, 1, "mm", "width"));
  EXPECT_EQ(withReturns.textForm, "0.5;1\r;mm\r;width\r;");
}

TEST(ParseScale, PartsThatDoNotScanKeepTheNumbersAndEmptyTheWords) {
  const ScaleInfo earlier = Scale(0.5f, 2, "mm", "width");
  {
    SCOPED_TRACE("no number");
    const Scanned scanned = Parse("abc\0"sv, earlier);
    ExpectScale(scanned.info, Scale(0.5f, 2, "", ""));
    EXPECT_EQ(scanned.textForm, "abc;");
  }
  {
    SCOPED_TRACE("second number does not scan");
    ExpectScale(Parse("5 x\0mm\0d\0"sv, earlier).info, Scale(5, 2, "", ""));
  }
  {
    SCOPED_TRACE("numbers without words");
    ExpectScale(Parse("6 7"sv, earlier).info, Scale(6, 7, "", ""));
  }
  {
    SCOPED_TRACE("unit without description");
    ExpectScale(Parse("6 7\0s\0"sv, earlier).info, Scale(6, 7, "s", ""));
  }
}

TEST(ParseScale, LongWordsAreCutWithoutShiftingTheNextWord) {
  // A scan bounded to the field's width would take the rest of the unit as
  // the description.
  const Scanned scanned = Parse("1 0\0abcdefghijklmnopqrst\0d\0"sv);
  ExpectScale(scanned.info, Scale(1, 0, "abcdefghijklmno", "d"));
  EXPECT_EQ(scanned.textForm, "1;0;abcdefghijklmnopqrst;d;");

  ExpectScale(Parse("1 0\0fifteen-chars-u\0sixteen-chars-de\0"sv).info,
              Scale(1, 0, "fifteen-chars-u", "sixteen-chars-d"));
}

TEST(ParseScale, WithoutTargetWritesTheSameTextForm) {
  for (const std::string_view value : {"0.05 -12.5\0mm\0x\0"sv, "1 0\0mm\0x position\0"sv, "abc\0"sv, "a\nb c"sv}) {
    std::vector<char> buffer(value.begin(), value.end());
    buffer.push_back('\0');
    ParseScale(buffer.data(), static_cast<std::int32_t>(value.size()), nullptr);
    EXPECT_EQ(std::string(buffer.data(), value.size()), Parse(value).textForm);
    EXPECT_EQ(buffer.back(), '\0');
  }
}

}  // namespace
}  // namespace vexload
