#include "host/entry_point.h"

#include <string>

#include "attributes/attributes.h"
#include "header/buffer_header.h"
#include "header/header_bytes.h"
#include "header/legacy_header.h"
#include "host/owned_array.h"
#include "readers/input_stream.h"
#include "result/error_report.h"
#include "result/result_record.h"

namespace vexload {

namespace {

// With the header's checks passed, both header kinds fill their array alike.
// A data block that needs more bytes than the file has left cannot be read,
// so the array is never asked for: a damaged header in a small file must not
// make the host reserve gigabytes.
template <typename ReadData>
ErrorCode ReadDataArray(InputStream& stream, const DataBlockPlan& plan, ReadData readData, host::OwnedArray& data) {
  if (MinimumDataBlockBytes(plan) > BytesLeft(stream)) return ErrorCode::kInvalidData;
  data.reset(CreateDataArray(plan));
  if (!data) return ErrorCode::kInvalidFormat;
  return readData(data.get());
}

ErrorCode LoadLegacyFile(InputStream& stream, const HeaderBytes& bytes, const char* path, host::mxArray* record) {
  LegacyImageHeader header = ParseLegacyHeader(bytes);
  ApplyVersionRule(header);
  DataBlockPlan plan;
  if (const ErrorCode code = PlanLegacyData(header, plan); code != ErrorCode::kSuccess) return code;
  host::OwnedArray data;
  const auto readLegacyData = [&](host::mxArray* array) { return ReadLegacyData(stream, header.imageType, array); };
  if (const ErrorCode code = ReadDataArray(stream, plan, readLegacyData, data); code != ErrorCode::kSuccess) {
    return code;
  }
  const std::string attributeText = ReadAttributes(stream, nullptr);
  CloseInputStream(stream);
  host::mxSetField_730(record, 0, "Data", data.release());
  FillLegacyFields(record, header, attributeText, path);
  return ErrorCode::kSuccess;
}

ErrorCode LoadBufferFile(InputStream& stream, const HeaderBytes& bytes, const char* path, host::mxArray* record) {
  const BufferHeader header = ParseBufferHeader(bytes);
  DataBlockPlan plan;
  if (const ErrorCode code = PlanBufferData(header, plan); code != ErrorCode::kSuccess) return code;
  host::OwnedArray data;
  const auto readBufferData = [&](host::mxArray* array) { return ReadBufferData(stream, header.packType, array); };
  if (const ErrorCode code = ReadDataArray(stream, plan, readBufferData, data); code != ErrorCode::kSuccess) {
    return code;
  }
  HeaderText headerText;
  const std::string attributeText = ReadAttributes(stream, &headerText);
  CloseInputStream(stream);
  host::mxSetField_730(record, 0, "Data", data.release());
  FillBufferFields(record, header, headerText, attributeText, path);
  return ErrorCode::kSuccess;
}

}  // namespace

ErrorCode LoadFileIntoRecord(const char* path, host::mxArray* record) {
  InputStream stream;
  if (path == nullptr || !OpenInputStream(stream, path)) return ErrorCode::kCannotOpenFile;
  HeaderBytes bytes;
  if (ReadBytes(stream, bytes.data(), bytes.size()) != bytes.size()) return ErrorCode::kInvalidHeader;
  if (LoadInt16(bytes, 0) != 0) return LoadLegacyFile(stream, bytes, path, record);
  return LoadBufferFile(stream, bytes, path, record);
}

void mexFunction(int /*nlhs*/, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  if (nrhs < 1) {
    host::mexEvalString("help vexload");
    return;
  }
  if (!host::mxIsChar(prhs[0])) {
    host::mexPrintf("Argument has to be a filr name!\n");
    return;
  }
  host::mxArray* record = CreateResultRecord();
  if (record == nullptr) {
    ReportError(ErrorCode::kUnknownError);
    return;
  }
  // The host reclaims the text, and the record of a failed call.
  const char* path = host::mxArrayToString(prhs[0]);
  // Every resource of the load is released inside this call, before the
  // host error, which may not return, is raised.
  const ErrorCode code = LoadFileIntoRecord(path, record);
  if (code != ErrorCode::kSuccess) {
    ReportError(code);
    return;
  }
  plhs[0] = record;
}

}  // namespace vexload
