// What each of the 31 fields holds of a FileDescription.
#include "vexload/vexload.h"

namespace vexload {

namespace {

FieldValue Number(double value) { return {FieldKind::kNumber, value, 0, ""}; }
FieldValue Scale(const AxisDescription& axis) { return {FieldKind::kScale, axis.factor, axis.offset, ""}; }
FieldValue Text(const char* text) { return {FieldKind::kText, 0, 0, text}; }
FieldValue Text(const std::string& text) { return Text(text.c_str()); }

}  // namespace

FieldValue ValueOfField(const FileDescription& d, std::size_t field) {
  // The fields of one axis lie kAxisCount apart: ScaleX at 10, UnitX at 15, LabelX at 20.
  constexpr std::size_t kFirstScale = 10, kFirstUnit = 15, kFirstLabel = 20;
  if (field >= kFirstScale && field < kFirstScale + kAxisCount) return Scale(d.axes[field - kFirstScale]);
  if (field >= kFirstUnit && field < kFirstUnit + kAxisCount) return Text(d.axes[field - kFirstUnit].unit);
  if (field >= kFirstLabel && field < kFirstLabel + kAxisCount) return Text(d.axes[field - kFirstLabel].label);
  switch (field) {
    case 0: return Number(d.headerVersion);
    case 1: return {FieldKind::kSource, 0, 0, d.source.c_str()};
    case 3: return Number(d.packType);
    case 4: return Number(d.imageType);
    case 5: return Number(d.grid);
    case 6: return Number(d.nx);
    case 7: return Number(d.ny);
    case 8: return Number(d.nz);
    case 9: return Number(d.nf);
    case 25: return Text(d.comment1);
    case 26: return Text(d.comment2);
    case 27: return Text(d.date);
    case 28: return Text(d.time);
    case 29: return Text(d.attributes);
    case 30: return Text(kVersionString);
    default: return {};
  }
}

}  // namespace vexload
