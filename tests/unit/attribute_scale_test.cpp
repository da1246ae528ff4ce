#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

// The other side: the C library's scan as the format's files were read,
// with word buffers of the whole value, each word cut to its field.
ScaleInfo ScannedBySscanf(std::string_view value, const ScaleInfo& before) {
  std::string text(value);
  for (char& c : text) {
    if (c == '\0') c = '\n';
  }
  std::vector<char> unit(text.size() + 1, '\0');
  std::vector<char> description(text.size() + 1, '\0');
  ScaleInfo info = before;
  static_cast<void>(
      std::sscanf(text.c_str(), "%f %f\n%s\n%s", &info.factor, &info.offset, unit.data(), description.data()));
  std::memset(info.unit, 0, sizeof info.unit);
  std::memset(info.description, 0, sizeof info.description);
  std::memcpy(info.unit, unit.data(), std::min(std::strlen(unit.data()), sizeof info.unit - 1));
  std::memcpy(info.description, description.data(),
              std::min(std::strlen(description.data()), sizeof info.description - 1));
  return info;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Bit for bit, so that -0 and 0, or two NaNs, are told apart.
::testing::AssertionResult SameScale(const ScaleInfo& actual, const ScaleInfo& expected) {
  if (SameBits(actual.factor, expected.factor) && SameBits(actual.offset, expected.offset) &&
      std::memcmp(actual.unit, expected.unit, sizeof actual.unit) == 0 &&
      std::memcmp(actual.description, expected.description, sizeof actual.description) == 0) {
    return ::testing::AssertionSuccess();
  }
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "factor %a / %a, offset %a / %a", static_cast<double>(actual.factor),
                static_cast<double>(expected.factor), static_cast<double>(actual.offset),
                static_cast<double>(expected.offset));
  return ::testing::AssertionFailure() << numbers << ", unit '" << std::string(actual.unit) << "' / '"
                                       << std::string(expected.unit) << "', description '"
                                       << std::string(actual.description) << "' / '"
                                       << std::string(expected.description) << "'";
}

bool TakenWithoutSscanf(std::string_view value) {
  ScaleScan scan;
  return ScanScaleText(value.data(), value.size(), scan);
}

// What an earlier record of the axis left: every part that does not scan shows.
const ScaleInfo kEarlier = Scale(-7.25f, 3.5f, "earlier", "record");

// Whether ScanScaleText reads a value, or leaves it to the C library.
enum class Path { kWithoutSscanf, kSscanf, kEither };

struct ExactCase {
  const char* name;
  std::string_view value;
  float factor;
  float offset;
  Path path;
};

TEST(ParseScale, NumbersAreTheCLibrarysToTheBit) {
  const ExactCase cases[] = {
      {"signs", "+1.5 -0.25\0u\0d\0"sv, 1.5f, -0.25f, Path::kWithoutSscanf},
      {"negative zeros", "-0 -0.0e5\0"sv, -0.0f, -0.0f, Path::kWithoutSscanf},
      {"points at either end", "5. .5\0"sv, 5, 0.5f, Path::kWithoutSscanf},
      {"exponents of every form", "1E3 -2.5e-03\0"sv, 1000, -0.0025f, Path::kWithoutSscanf},
      {"leading zeros", "000123.4500 -0000e0000\0"sv, 123.45f, -0.0f, Path::kWithoutSscanf},
      {"many digits", "3.14159265358979323846264338327950288419716939937510 2.7182818284590452353602874713527\0"sv,
       3.14159265f, 2.71828183f, Path::kWithoutSscanf},
      {"digits beyond any float's",
       "100000000000000000000000000000000000001 0.000000000000000000000000000000000001\0"sv, 1e38f, 1e-36f,
       Path::kWithoutSscanf},
      // Just above the midpoint between 1 and the next float: 1 + 2^-23.
      // Through double it is the midpoint itself, which rounds to even, to 1.
      {"above a midpoint, which double rounding loses", "1.0000000596046447753906251 -1.0000000596046447753906251"sv,
       0x1.000002p0f, -0x1.000002p0f, Path::kWithoutSscanf},
      {"a midpoint rounds to even", "1.000000059604644775390625 1.000000178813934326171875"sv, 1, 0x1.000004p0f,
       Path::kWithoutSscanf},
      {"smallest subnormal, and just above half of it", "1.401298464324817e-45 7.006492321624086e-46"sv, 0x1p-149f,
       0x1p-149f, Path::kWithoutSscanf},
      // Overflow and underflow to zero: from_chars leaves them to the C library, strtof does not.
      {"exactly half the smallest subnormal rounds to even: zero",
       "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46 "
       "1"sv,
       0, 1, Path::kEither},
      {"subnormals", "1e-40 -3.5e-42\0"sv, 1e-40f, -3.5e-42f, Path::kWithoutSscanf},
      {"largest float", "3.4028234663852886e38 -3.40282356e38"sv, 3.40282347e38f, -3.40282347e38f,
       Path::kWithoutSscanf},
      {"beyond the largest float", "3.5e38 1e-50"sv, HUGE_VALF, 0, Path::kEither},
      {"hexadecimal", "0x1.8p1 -0X10\0"sv, 3, -16, Path::kSscanf},
      {"infinities", "inf -INFINITY\0"sv, HUGE_VALF, -HUGE_VALF, Path::kSscanf},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaleInfo scanned = Parse(c.value, kEarlier).info;
    EXPECT_TRUE(SameScale(scanned, ScannedBySscanf(c.value, kEarlier)));
    EXPECT_TRUE(SameBits(scanned.factor, c.factor)) << scanned.factor;
    EXPECT_TRUE(SameBits(scanned.offset, c.offset)) << scanned.offset;
    if (c.path != Path::kEither) {
      EXPECT_EQ(TakenWithoutSscanf(c.value), c.path == Path::kWithoutSscanf);
    }
  }
}

struct PartsCase {
  const char* name;
  std::string_view value;
  bool plain;
};

TEST(ParseScale, PartsAndWordsAreTheCLibrarysScan) {
  const PartsCase cases[] = {
      {"empty", ""sv, true},
      {"only white space", " \t\r\n\v\f\0 \0"sv, true},
      {"white space before and after", "\t\v 2 \f 3\r\n mm\r\n x \t"sv, true},
      {"NULs and line feeds", "2\0\0003\n\nmm\0\nx\0"sv, true},
      {"one number", "  -4.5e1  \0"sv, true},
      {"numbers without words", "1 2"sv, true},
      {"unit of 15 and description of 16", "1 2 fifteen-chars-u sixteen-chars-de"sv, true},
      {"words much longer than the fields", "1 2\0abcdefghijklmnopqrstuvwxyz0123456789\0ABCDEFGHIJKLMNOPQRSTUVWXYZ\0"sv,
       true},
      {"words of any bytes", "1 2\0\xB5m\xFF\x01\0L\xE4nge;=+\0"sv, true},
      {"a third word", "1 2 a b c"sv, true},
      {"words like numbers", "1 2 3 4"sv, true},
      {"no number", "abc 1 2"sv, false},
      {"second number does not scan", "5 x\0mm\0d\0"sv, false},
      {"number run into its unit", "1 2mm\0d\0"sv, false},
      {"exponent without digits", "1e 2\0u\0"sv, false},
      {"exponent sign without digits", "1e+ 2\0u\0"sv, false},
      {"lone signs and points", "- 1\0"sv, false},
      {"lone point", ". 1\0"sv, false},
      {"two points", "1.2.3 4"sv, false},
      {"comma for a point", "1,5 2"sv, false},
      {"hexadecimal prefix alone", "0x 2"sv, false},
      {"not a number", "nan 2\0u\0"sv, false},
      {"infinity run into a word", "infx 2"sv, false},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameScale(Parse(c.value, kEarlier).info, ScannedBySscanf(c.value, kEarlier)));
    EXPECT_EQ(TakenWithoutSscanf(c.value), c.plain);
  }
}

// Sets LC_NUMERIC for the test's lifetime and restores it.
class NumericLocale {
 public:
  explicit NumericLocale(const char* name) : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

// The C library's scan reads numbers with the locale's decimal point, and
// the host's locale is kept: a file reads in such a locale as it always has.
TEST(ParseScale, ALocaleWithADecimalCommaScansAsTheCLibraryDoes) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "de-DE"}) {
    const NumericLocale locale(name);
    if (!locale.active() || std::strcmp(std::localeconv()->decimal_point, ",") != 0) continue;
    for (const std::string_view value : {"1.5 2.25\0mm\0x\0"sv, "1,5 -2,25\0mm\0x\0"sv, "3 4\0mm\0x\0"sv}) {
      SCOPED_TRACE(std::string(value.data()));
      EXPECT_TRUE(SameScale(Parse(value, kEarlier).info, ScannedBySscanf(value, kEarlier)));
    }
    EXPECT_EQ(Parse("1,5 -2,25\0mm\0x\0"sv).info.factor, 1.5f);
    return;
  }
  GTEST_SKIP() << "no locale with a decimal comma is installed (as de_DE.UTF-8)";
}

TEST(ParseScale, ARoundingModeOtherThanNearestScansAsTheCLibraryDoes) {
  const int saved = std::fegetround();
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const std::string_view value : {"0.1 -0.1\0mm\0x\0"sv, "1.0000000596046447753906251 3e-45"sv}) {
      const ScaleInfo scanned = Parse(value, kEarlier).info;
      const ScaleInfo expected = ScannedBySscanf(value, kEarlier);
      std::fesetround(saved);
      EXPECT_TRUE(SameScale(scanned, expected)) << "mode " << mode;
      std::fesetround(mode);
    }
  }
  std::fesetround(saved);
}

// Random scale texts against the C library's scan: plain ones, which must be
// read without it when their numbers are within float's range, around the
// points where floats round, and the same damaged by characters the scan
// reads otherwise.
class ScaleTexts {
 public:
  explicit ScaleTexts(std::uint64_t seed) : random_(seed) {}

  // Whether the numbers of the last plain text are within float's range, as
  // strtof reads them: neither infinite nor zero from digits that are not.
  bool lastInRange = true;

  std::string Plain() {
    lastInRange = true;
    std::string text = Separators(0);
    const int parts = Below(5);
    for (int part = 0; part < parts; ++part) {
      if (part > 0) text += Separators(1);
      text += part < 2 ? InRange(Number()) : Word();
    }
    return text + Separators(0);
  }

  std::string Damaged(std::string text) {
    static constexpr std::string_view kTroublemakers = "0123456789.+-eExXpPiInNaAfFyY,; \t\n\r\v\f\0\xA0\x85"sv;
    const int changes = 1 + Below(3);
    for (int change = 0; change < changes; ++change) {
      const std::size_t at = Below(static_cast<int>(text.size()) + 1);
      const char c = kTroublemakers[Below(static_cast<int>(kTroublemakers.size()))];
      if (at < text.size() && Below(2) == 0) {
        text[at] = c;
      } else {
        text.insert(at, 1, c);
      }
    }
    return text;
  }

 private:
  int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  std::string Separators(int least) {
    static constexpr std::string_view kSeparators = " \t\n\r\v\f\0"sv;
    std::string text(static_cast<std::size_t>(least + Below(3)), ' ');
    for (char& c : text) c = kSeparators[Below(static_cast<int>(kSeparators.size()))];
    return text;
  }

  std::string InRange(std::string number) {
    const float value = std::strtof(number.c_str(), nullptr);
    const bool zeroDigits =
        number.substr(0, number.find_first_of("eE")).find_first_of("123456789") == std::string::npos;
    lastInRange = lastInRange && std::isfinite(value) && (value != 0 || zeroDigits);
    return number;
  }

  std::string Digits(int count) {
    std::string digits(static_cast<std::size_t>(count), '0');
    for (char& c : digits) c = static_cast<char>('0' + Below(10));
    return digits;
  }

  int DigitCount() {
    switch (Below(8)) {
      case 0: return 0;
      case 1: return 10 + Below(20);
      case 2: return Below(2) == 0 ? 40 + Below(80) : 1;
      default: return 1 + Below(6);
    }
  }

  std::string Number() {
    std::string sign = Below(3) == 0 ? "-" : Below(8) == 0 ? "+" : "";
    if (Below(4) == 0) return sign + NearMidpoint();
    std::string number = Digits(DigitCount());
    if (Below(2) == 0) number += "." + Digits(DigitCount());
    if (number.find_first_of("0123456789") == std::string::npos) number += Digits(1 + Below(3));
    if (Below(3) == 0) {
      number += Below(2) == 0 ? "e" : "E";
      if (Below(2) == 0) number += Below(2) == 0 ? "-" : "+";
      number += Below(10) == 0 ? Digits(1 + Below(12)) : std::to_string(Below(50));
    }
    return sign + number;
  }

  // The exact decimal of a point halfway between two floats (a double holds
  // it), cut short, or followed by more digits: the texts that only a
  // correctly rounded reading gets right.
  std::string NearMidpoint() {
    // Below the largest float, so that the float above it is finite.
    std::uint32_t bits = static_cast<std::uint32_t>(random_() % 0x7F7FFFFFu);
    float below;
    std::memcpy(&below, &bits, sizeof below);
    const float above = std::nextafter(below, HUGE_VALF);
    const double midpoint = (static_cast<double>(below) + static_cast<double>(above)) / 2;
    char text[200];
    std::snprintf(text, sizeof text, "%.*e", 20 + Below(100), midpoint);
    std::string number(text);
    const std::size_t exponent = number.find('e');
    std::string mantissa = number.substr(0, exponent);
    while (mantissa.size() > 3 && mantissa.back() == '0') mantissa.pop_back();
    switch (Below(4)) {
      case 0: mantissa += Digits(1 + Below(3)); break;
      case 1: mantissa.back() = static_cast<char>('0' + Below(10)); break;
      case 2: mantissa += std::string(static_cast<std::size_t>(Below(30)), '0') + "1"; break;
      default: break;
    }
    return mantissa + number.substr(exponent);
  }

  std::string Word() {
    std::string word(static_cast<std::size_t>(1 + Below(24)), 'w');
    for (char& c : word) {
      do {
        c = static_cast<char>(1 + Below(255));
      } while (std::isspace(static_cast<unsigned char>(c)) != 0);
    }
    return word;
  }

  std::mt19937_64 random_;
};

// VEXLOAD_SCALE_TEXTS sets how many texts of each kind, for a longer run by hand.
TEST(ParseScale, RandomTextsScanAsTheCLibraryDoes) {
  std::size_t count = 100000;
  if (const char* wanted = std::getenv("VEXLOAD_SCALE_TEXTS")) count = std::strtoull(wanted, nullptr, 10);
  ScaleTexts texts(20240611);
  std::size_t failures = 0;
  for (std::size_t i = 0; i < count && failures < 10; ++i) {
    const std::string plain = texts.Plain();
    const bool inRange = texts.lastInRange;
    const std::string damaged = texts.Damaged(plain);
    for (const bool isPlain : {true, false}) {
      const std::string& value = isPlain ? plain : damaged;
      const bool mustTakeOwnScan = isPlain && inRange;
      const ScaleInfo scanned = Parse(value, kEarlier).info;
      const ::testing::AssertionResult same = SameScale(scanned, ScannedBySscanf(value, kEarlier));
      const bool takenWithoutSscanf = TakenWithoutSscanf(value);
      if (!same || (mustTakeOwnScan && !takenWithoutSscanf)) {
        ++failures;
        std::string shown;
        for (const char c : value) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        ADD_FAILURE() << "text '" << shown << "': " << (same ? "" : same.message())
                      << (mustTakeOwnScan && !takenWithoutSscanf ? " plain, yet left to sscanf" : "");
      }
    }
  }
}

}  // namespace
}  // namespace vexload
