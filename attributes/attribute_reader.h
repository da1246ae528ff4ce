// The attribute block after the data: tagged records that give the attribute
// text and, for buffer files, the date, time, comment and five axis scales.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/input_stream.h"
#include "vexload/vexload.h"

namespace vexload {

// The calibration of one axis as a scale record gives it; all zero until one
// is seen.
struct ScaleInfo {
  float factor = 0;
  float offset = 0;
  char description[16] = {};
  char unit[16] = {};
};

// What the attribute records of a buffer file give besides their text.
struct AttributeValues {
  std::string date;
  std::string time;
  std::string comment;
  std::array<ScaleInfo, kAxisCount> scales{};
};

// Reads records from the stream's position up to the end of the file and
// returns the attribute text. A stop ends the block as its end does, with
// the stream faulted (the caller tells the two apart by the stream's fault).
// A given AttributeValues is reset first and then filled. Never fails: it
// stops at the first record that cannot be read. When a value needs more
// memory than can be had, the lines before it stand and std::bad_alloc is not
// passed on: the block's damage is not the load's.
std::string ReadAttributes(InputStream& stream, AttributeValues* values, const StopCheck& stop);

// value holds size bytes and a NUL after them; it is rewritten in place into
// the scale's text form. target may be null. The factor, offset, unit and
// description are those of the C library's sscanf(value, "%f %f\n%s\n%s")
// over the value with its NULs made line breaks, in the current locale.
// Throws std::bad_alloc, before anything is changed, when that scan's word
// buffers cannot be had.
void ParseScale(char* value, std::int32_t size, ScaleInfo* target);

// What that scan stores: the first `parts` of factor, offset, unit and
// description. The words point into the value, whole, as "%s" takes them.
struct ScaleScan {
  int parts = 0;
  float factor = 0;
  float offset = 0;
  std::string_view unit;
  std::string_view description;
};

// The scan of ParseScale without the C library's, over length bytes and the
// NUL after them, for values whose numbers are plain decimals (a sign,
// digits, a point, an exponent) each followed by white space or the end.
// False for every other value, and where the locale's decimal point or the
// rounding mode could make the C library read a number otherwise: ParseScale
// then leaves the value to sscanf. Changes nothing in the value.
bool ScanScaleText(const char* value, std::size_t length, ScaleScan& scan);

enum class ArrayElementKind { kFloat32, kInt32, kUint16 };

// value holds size bytes and a NUL after them: a name, its NUL, then elements
// from the next multiple of 4 that leaves room for the NUL. Appends "=" and
// every element followed by ";". Throws std::bad_alloc, leaving out as it
// was, when the text does not fit in memory. Between pieces of the elements
// it asks stop; when that says stop, it returns false with out as it was.
bool AppendArrayText(const char* value, std::int32_t size, ArrayElementKind kind, std::string& out,
                     const StopCheck& stop = {});

}  // namespace vexload
