// Scale values: factor, offset, unit and description as text, parted by white
// space or NULs.
#include <algorithm>
#include <cctype>
#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <clocale>
#else
#include <langinfo.h>
#endif

#include "attributes/attribute_reader.h"

namespace vexload {

namespace {

constexpr std::size_t kWordCapacity = sizeof(ScaleInfo::unit) - 1;
static_assert(sizeof(ScaleInfo::unit) == sizeof(ScaleInfo::description));

// A longer word is cut to what the field holds.
void StoreWord(char (&field)[sizeof(ScaleInfo::unit)], const char* word, std::size_t length) {
  length = std::min(length, kWordCapacity);
  if (length != 0) std::memcpy(field, word, length);
  field[length] = '\0';
}

void ReplaceEvery(char* bytes, std::size_t count, char from, char to) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == from) bytes[i] = to;
  }
}

// White space as the C library's scan sees it (isspace, in the current
// locale); a NUL inside the value is a line break.
bool IsSeparator(char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where a plain decimal number that starts at `at` ends: a sign, digits with
// at most one point and at least one digit, and an exponent with at least one
// digit. Null for anything else, which includes every prefix on which the
// scan reads further than the number (a lone "1e", "0x") and the words it
// takes for numbers (inf, nan).
const char* PlainNumberEnd(const char* at) {
  if (*at == '+' || *at == '-') ++at;
  const char* digits = at;
  while (IsDigit(*at)) ++at;
  bool anyDigit = at != digits;
  if (*at == '.') {
    const char* fraction = ++at;
    while (IsDigit(*at)) ++at;
    anyDigit = anyDigit || at != fraction;
  }
  if (!anyDigit) return nullptr;
  if (*at == 'e' || *at == 'E') {
    ++at;
    if (*at == '+' || *at == '-') ++at;
    const char* exponent = at;
    while (IsDigit(*at)) ++at;
    if (at == exponent) return nullptr;
  }
  return at;
}

#if defined(__cpp_lib_to_chars)
// The scan reads a number with the locale's decimal point and rounds as the
// rounding mode says; std::from_chars always uses '.' and rounds to nearest.
// Both round correctly, so they agree whenever the settings do.
bool ConversionsAgree() {
#ifdef _WIN32
  const char* point = std::localeconv()->decimal_point;
#else
  const char* point = nl_langinfo(RADIXCHAR);
#endif
  return point != nullptr && point[0] == '.' && point[1] == '\0' && std::fegetround() == FE_TONEAREST;
}

// A range outside float (overflow, or underflow to zero) is left to the scan.
bool ConvertPlainNumber(const char* first, const char* last, float& value) {
  if (*first == '+') ++first;  // from_chars takes no plus sign
  const std::from_chars_result result = std::from_chars(first, last, value);
  return result.ec == std::errc{} && result.ptr == last;
}
#else
// Without std::from_chars for float: strtof, which the scan itself calls on
// the characters of the number; it stops early in a locale whose decimal
// point is not '.', and the scan is then left to the C library.
bool ConversionsAgree() { return true; }

bool ConvertPlainNumber(const char* first, const char* last, float& value) {
  char* end = nullptr;
  value = std::strtof(first, &end);
  return end == last;
}
#endif

}  // namespace

bool ScanScaleText(const char* value, std::size_t length, ScaleScan& scan) {
  scan = ScaleScan{};
  const char* const end = value + length;
  const char* at = value;
  const auto skipSeparators = [&] {
    while (at != end && IsSeparator(*at)) ++at;
    return at != end;
  };
  for (float* number : {&scan.factor, &scan.offset}) {
    if (!skipSeparators()) return true;
    const char* numberEnd = PlainNumberEnd(at);
    if (numberEnd == nullptr || (numberEnd != end && !IsSeparator(*numberEnd))) return false;
    if (scan.parts == 0 && !ConversionsAgree()) return false;
    if (!ConvertPlainNumber(at, numberEnd, *number)) return false;
    at = numberEnd;
    ++scan.parts;
  }
  for (std::string_view* word : {&scan.unit, &scan.description}) {
    if (!skipSeparators()) return true;
    const char* wordStart = at;
    while (at != end && !IsSeparator(*at)) ++at;
    *word = std::string_view(wordStart, static_cast<std::size_t>(at - wordStart));
    ++scan.parts;
  }
  return true;
}

void ParseScale(char* value, std::int32_t size, ScaleInfo* target) {
  const std::size_t length = size > 0 ? static_cast<std::size_t>(size) : 0;
  ScaleScan scan;
  const bool scanned = target == nullptr || ScanScaleText(value, length, scan);
  // For the C library's scan. Stored files were written against its
  // unbounded "%s", so each word buffer must hold the whole value; a bounded
  // width would split long words and shift the description.
  std::unique_ptr<char[]> words;
  if (!scanned) words.reset(new char[2 * (length + 1)]);

  ReplaceEvery(value, length, '\0', '\n');
  if (target != nullptr) {
    // Whole fields, so no part of an earlier word stays behind the NUL.
    std::memset(target->unit, 0, sizeof target->unit);
    std::memset(target->description, 0, sizeof target->description);
    // A part that does not scan is left as it was.
    if (scanned) {
      if (scan.parts >= 1) target->factor = scan.factor;
      if (scan.parts >= 2) target->offset = scan.offset;
      StoreWord(target->unit, scan.unit.data(), scan.unit.size());
      StoreWord(target->description, scan.description.data(), scan.description.size());
    } else {
      char* unitWord = words.get();
      char* descriptionWord = unitWord + length + 1;
      unitWord[0] = '\0';
      descriptionWord[0] = '\0';
      static_cast<void>(
          std::sscanf(value, "%f %f\n%s\n%s", &target->factor, &target->offset, unitWord, descriptionWord));
      StoreWord(target->unit, unitWord, std::strlen(unitWord));
      StoreWord(target->description, descriptionWord, std::strlen(descriptionWord));
    }
  }
  ReplaceEvery(value, length, '\n', ';');
  ReplaceEvery(value, length, ' ', ';');
}

}  // namespace vexload
