// The result structure's 31 fields, in their order, and what each holds of a
// FileDescription. Every host builds its structure from this one table.
#pragma once

#include <array>
#include <cstddef>

#include "result/file_description.h"

namespace vexload {

inline constexpr std::array<const char*, 31> kResultFieldNames = {
    "Tarvo",  "Source",   "Data",     "PackType", "IType",  "Grid",       "Nx",        "Ny",
    "Nz",     "Nf",       "ScaleX",   "ScaleY",   "ScaleZ", "ScaleF",     "ScaleI",    "UnitX",
    "UnitY",  "UnitZ",    "UnitF",    "UnitI",    "LabelX", "LabelY",     "LabelZ",    "LabelF",
    "LabelI", "Comment1", "Comment2", "Date",     "Time",   "Attributes", "DLLVersion"};

// kSource is a text too: the path as the caller gave it, which a host may
// report in its own form of the argument (Python: the str or bytes given).
enum class FieldKind { kData, kNumber, kScale, kText, kSource };

// One field's value: a number, a [factor; offset] pair or a NUL-terminated
// text that lives as long as the description.
struct FieldValue {
  FieldKind kind = FieldKind::kData;
  double number = 0;  // a number, or a scale's factor
  double offset = 0;  // a scale's offset
  const char* text = "";
};

// The value of field kResultFieldNames[field]; the field Data has none here.
FieldValue ValueOfField(const FileDescription& description, std::size_t field);

}  // namespace vexload
