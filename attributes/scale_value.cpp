// Scale values: factor, offset, unit and description as text, parted by white
// space or NULs.
#include <cstdio>
#include <cstring>
#include <memory>

#include "attributes/attribute_reader.h"

namespace vexload {

namespace {

constexpr std::size_t kWordCapacity = sizeof(ScaleInfo::unit) - 1;
static_assert(sizeof(ScaleInfo::unit) == sizeof(ScaleInfo::description));

// A longer word is cut to what the field holds.
void StoreWord(char (&field)[sizeof(ScaleInfo::unit)], const char* word) {
  std::size_t length = 0;
  while (length < kWordCapacity && word[length] != '\0') ++length;
  std::memcpy(field, word, length);
  field[length] = '\0';
}

void ReplaceEvery(char* bytes, std::size_t count, char from, char to) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == from) bytes[i] = to;
  }
}

}  // namespace

void ParseScale(char* value, std::int32_t size, ScaleInfo* target) {
  const std::size_t length = size > 0 ? static_cast<std::size_t>(size) : 0;
  // Stored files were written against the unbounded "%s" scan, so each word
  // buffer must hold the whole value; a bounded width would split long words
  // and shift the description.
  std::unique_ptr<char[]> words;
  if (target != nullptr) words.reset(new char[2 * (length + 1)]);

  ReplaceEvery(value, length, '\0', '\n');
  if (target != nullptr) {
    char* unitWord = words.get();
    char* descriptionWord = unitWord + length + 1;
    unitWord[0] = '\0';
    descriptionWord[0] = '\0';
    // Whole fields, so no part of an earlier word stays behind the NUL.
    std::memset(target->unit, 0, sizeof target->unit);
    std::memset(target->description, 0, sizeof target->description);
    // A part that does not scan is left as it was; the count is of no use.
    static_cast<void>(std::sscanf(value, "%f %f\n%s\n%s", &target->factor, &target->offset, unitWord, descriptionWord));
    StoreWord(target->unit, unitWord);
    StoreWord(target->description, descriptionWord);
  }
  ReplaceEvery(value, length, '\n', ';');
  ReplaceEvery(value, length, ' ', ';');
}

}  // namespace vexload
