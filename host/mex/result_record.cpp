#include "host/mex/result_record.h"

#include <array>
#include <string_view>

namespace vexload {

namespace {

host::mxArray* MakeNumbers(std::size_t count, const double* values) {
  host::mxArray* numbers = host::mxCreateDoubleMatrix_730(count, 1, host::mxREAL);
  if (numbers == nullptr) return nullptr;
  double* elements = host::mxGetPr(numbers);
  if (elements != nullptr) {
    for (std::size_t i = 0; i < count; ++i) elements[i] = values[i];
  }
  return numbers;
}

host::mxArray* MakeValue(const FieldValue& value) {
  switch (value.kind) {
    case FieldKind::kNumber: return MakeNumbers(1, &value.number);
    case FieldKind::kScale: {
      const double pair[2] = {value.number, value.offset};
      return MakeNumbers(2, pair);
    }
    case FieldKind::kText:
    case FieldKind::kSource: return host::mxCreateString(value.text);
    case FieldKind::kData: break;
  }
  return nullptr;
}

}  // namespace

std::optional<DataView> MakeDataArray(const DataView& shape, host::mxArray*& data) {
  const host::mwSize dimensions[2] = {static_cast<host::mwSize>(shape.rows), static_cast<host::mwSize>(shape.columns)};
  data = host::mxCreateUninitNumericArray(2, dimensions, host::ClassOfElementKind(shape.kind), host::mxREAL);
  if (data == nullptr) return std::nullopt;
  return DataView{host::mxGetData(data), shape.rows, shape.columns, shape.kind};
}

host::mxArray* CreateResultRecord() {
  const host::mwSize dimensions[2] = {1, 1};
  std::array<const char*, kResultFieldNames.size()> names = kResultFieldNames;
  return host::mxCreateStructArray_730(2, dimensions, static_cast<int>(names.size()), names.data());
}

void FillResultRecord(host::mxArray* record, const FileDescription& description, host::mxArray* data) {
  ForEachField(description, [record, data](const char* name, const FieldValue& value) {
    host::mxArray* stored = value.kind == FieldKind::kData ? data : MakeValue(value);
    if (stored != nullptr) host::mxSetField_730(record, 0, name, stored);
  });
}

host::mxArray* CreateFileInfoRecord() {
  const host::mwSize dimensions[2] = {1, 1};
  std::array<const char*, kResultFieldNames.size() - 1> names{};
  std::size_t count = 0;
  for (const char* name : kResultFieldNames) {
    if (std::string_view(name) != "Data") names[count++] = name;
  }
  return host::mxCreateStructArray_730(2, dimensions, static_cast<int>(names.size()), names.data());
}

void FillFileInfoRecord(host::mxArray* record, const FileDescription& description) {
  ForEachField(description, [record](const char* name, const FieldValue& value) {
    if (value.kind == FieldKind::kData) return;
    host::mxArray* stored = MakeValue(value);
    if (stored != nullptr) host::mxSetField_730(record, 0, name, stored);
  });
}

}  // namespace vexload
