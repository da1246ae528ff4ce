#include "result/result_record.h"

#include <algorithm>

#include "result/error_report.h"

namespace vexload {

namespace {

// A scale text ends at its first NUL, and never past its 16 bytes.
template <std::size_t kSize>
std::string BoundedText(const char (&text)[kSize]) {
  return std::string(text, std::find(text, text + kSize, '\0'));
}

}  // namespace

host::mxArray* CreateResultRecord() {
  const host::mwSize dimensions[2] = {1, 1};
  std::array<const char*, kResultFieldNames.size()> names = kResultFieldNames;
  return host::mxCreateStructArray_730(2, dimensions, static_cast<int>(names.size()), names.data());
}

void SetStringField(host::mxArray* record, const char* fieldName, const char* text) {
  host::mxArray* value = host::mxCreateString(text);
  if (value == nullptr) return;
  host::mxSetField_730(record, 0, fieldName, value);
}

void SetScalarField(host::mxArray* record, const char* fieldName, double value) {
  host::mxArray* number = host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL);
  if (number == nullptr) return;
  double* elements = host::mxGetPr(number);
  if (elements != nullptr) elements[0] = value;
  host::mxSetField_730(record, 0, fieldName, number);
}

void SetScaleField(host::mxArray* record, const char* fieldName, double factor, double offset) {
  host::mxArray* pair = host::mxCreateDoubleMatrix_730(2, 1, host::mxREAL);
  if (pair == nullptr) return;
  double* elements = host::mxGetPr(pair);
  if (elements != nullptr) {
    elements[0] = factor;
    elements[1] = offset;
  }
  host::mxSetField_730(record, 0, fieldName, pair);
}

void FillLegacyFields(host::mxArray* record, const LegacyImageHeader& header, const std::string& attributeText,
                      const char* source) {
  const ImageDims dims = ComputeImageDims(header);
  SetScalarField(record, "Tarvo", header.version);
  SetStringField(record, "Source", source);
  SetScalarField(record, "PackType", 0);
  SetScalarField(record, "IType", header.subType);
  SetScalarField(record, "Grid", header.grid);
  SetScalarField(record, "Nx", dims.nx);
  SetScalarField(record, "Ny", dims.ny);
  SetScalarField(record, "Nz", dims.nz);
  SetScalarField(record, "Nf", dims.nf);
  SetScaleField(record, "ScaleX", header.scaleXFactor, header.scaleXOffset);
  SetScaleField(record, "ScaleY", header.scaleYFactor, header.scaleYOffset);
  SetScaleField(record, "ScaleZ", 1, 0);
  SetScaleField(record, "ScaleF", 1, 0);
  SetScaleField(record, "ScaleI", header.scaleIFactor, header.scaleIOffset);
  SetStringField(record, "UnitX", header.unitX.c_str());
  SetStringField(record, "UnitY", header.unitY.c_str());
  SetStringField(record, "UnitZ", "");
  SetStringField(record, "UnitF", "frame");
  SetStringField(record, "UnitI", header.unitI.c_str());
  SetStringField(record, "LabelX", header.labelX.c_str());
  SetStringField(record, "LabelY", header.labelY.c_str());
  SetStringField(record, "LabelZ", "");
  SetStringField(record, "LabelF", "");
  SetStringField(record, "LabelI", header.labelI.c_str());
  SetStringField(record, "Comment1", header.comment1.c_str());
  SetStringField(record, "Comment2", header.comment2.c_str());
  SetStringField(record, "Date", header.date.c_str());
  SetStringField(record, "Time", header.time.c_str());
  SetStringField(record, "Attributes", attributeText.c_str());
  SetStringField(record, "DLLVersion", kVersionString);
}

void FillBufferFields(host::mxArray* record, const BufferHeader& header, const HeaderText& headerText,
                      const std::string& attributeText, const char* source) {
  static constexpr const char* kScaleFields[kAxisCount] = {"ScaleX", "ScaleY", "ScaleZ", "ScaleF", "ScaleI"};
  static constexpr const char* kUnitFields[kAxisCount] = {"UnitX", "UnitY", "UnitZ", "UnitF", "UnitI"};
  static constexpr const char* kLabelFields[kAxisCount] = {"LabelX", "LabelY", "LabelZ", "LabelF", "LabelI"};

  SetScalarField(record, "Tarvo", header.headerKind + 70);
  SetStringField(record, "Source", source);
  SetScalarField(record, "PackType", header.packType);
  SetScalarField(record, "IType", header.bufferFormat);
  SetScalarField(record, "Grid", header.grid);
  SetScalarField(record, "Nx", header.sizeX);
  SetScalarField(record, "Ny", header.sizeY);
  SetScalarField(record, "Nz", header.sizeZ);
  SetScalarField(record, "Nf", header.sizeF);
  for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
    const ScaleInfo& scale = headerText.scales[axis];
    SetScaleField(record, kScaleFields[axis], scale.factor, scale.offset);
    SetStringField(record, kUnitFields[axis], BoundedText(scale.unit).c_str());
    SetStringField(record, kLabelFields[axis], BoundedText(scale.description).c_str());
  }
  SetStringField(record, "Comment1", headerText.comment.c_str());
  SetStringField(record, "Comment2", "");
  SetStringField(record, "Date", headerText.date.c_str());
  SetStringField(record, "Time", headerText.time.c_str());
  SetStringField(record, "Attributes", attributeText.c_str());
  SetStringField(record, "DLLVersion", kVersionString);
}

}  // namespace vexload
