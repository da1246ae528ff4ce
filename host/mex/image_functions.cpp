#include "host/mex/image_functions.h"

#include <cstdint>
#include <optional>

#include "host/mex/entry_point.h"
#include "host/mex/result_record.h"
#include "load/chosen_images.h"
#include "load/opened_file.h"
#include "result/error_messages.h"

namespace vexload {

namespace {

// Opens the file and fills the structure; the file is closed by the time
// this returns, so that the host error, which may not return, comes after.
ErrorCode OpenIntoRecord(const char* path, host::mxArray* record, std::uint64_t& images) {
  OpenedFile opened;
  const ErrorCode code = OpenFile(path, opened, host::InterruptCheck());
  if (code != ErrorCode::kSuccess) return code;
  FillFileInfoRecord(record, opened.description);
  images = opened.layout.imageCount;
  return ErrorCode::kSuccess;
}

// Reads the chosen images into a new array; as in vexload's entry, the array
// has no owner object, and a failed read destroys it here.
ChosenImagesOutcome ReadIntoArray(const char* path, const double* numbers, std::size_t count, host::mxArray*& data) {
  data = nullptr;
  const auto makeView = [&data](const DataView& shape) -> std::optional<DataView> {
    const host::mwSize dimensions[2] = {static_cast<host::mwSize>(shape.rows),
                                        static_cast<host::mwSize>(shape.columns)};
    // The read writes every element.
    data = host::mxCreateUninitNumericArray(2, dimensions, host::ClassOfElementKind(shape.kind), host::mxREAL);
    if (data == nullptr) return std::nullopt;
    return DataView{host::mxGetData(data), shape.rows, shape.columns, shape.kind};
  };
  const ChosenImagesOutcome outcome = ReadChosenImages(path, numbers, count, makeView, host::InterruptCheck());
  if ((outcome.code != ErrorCode::kSuccess || outcome.badNumbers) && data != nullptr) {
    host::mxDestroyArray(data);
    data = nullptr;
  }
  return outcome;
}

}  // namespace

void FileInfoFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  if (nlhs > 2) {
    host::mexErrMsgIdAndTxt(kInfoTooManyOutputsIdentifier, kInfoTooManyOutputsMessage);
    return;
  }
  if (nrhs < 1) {
    host::mexEvalString("help vexfinfo");
    return;
  }
  if (!host::mxIsChar(prhs[0])) {
    host::mexErrMsgIdAndTxt(kInfoNotTextIdentifier, kNotTextMessage);
    return;
  }
  host::mxArray* record = CreateFileInfoRecord();
  host::mxArray* count = nlhs > 1 ? host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL) : nullptr;
  if (record == nullptr || (nlhs > 1 && count == nullptr)) {
    ReportError(ErrorCode::kUnknownError);
    return;
  }
  // The host reclaims the text, and the arrays of a failed call.
  const char* path = host::mxArrayToString(prhs[0]);
  std::uint64_t images = 0;
  const ErrorCode code = OpenIntoRecord(path, record, images);
  if (code == ErrorCode::kStopped) {
    host::RaiseInterrupt();
    return;
  }
  if (code != ErrorCode::kSuccess) {
    ReportError(code);
    return;
  }
  plhs[0] = record;
  if (count != nullptr) {
    if (double* value = host::mxGetPr(count); value != nullptr) *value = static_cast<double>(images);
    plhs[1] = count;
  }
}

void ReadImagesFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  if (nlhs > 1) {
    host::mexErrMsgIdAndTxt(kReadTooManyOutputsIdentifier, kReadTooManyOutputsMessage);
    return;
  }
  if (nrhs < 1) {
    host::mexEvalString("help vexread");
    return;
  }
  if (!host::mxIsChar(prhs[0])) {
    host::mexErrMsgIdAndTxt(kReadNotTextIdentifier, kNotTextMessage);
    return;
  }
  // Without image numbers the first image, as imread reads a file's first.
  const double first = 1;
  const double* numbers = &first;
  std::size_t count = 1;
  if (nrhs > 1) {
    if (host::mxGetClassID(prhs[1]) != host::mxDOUBLE_CLASS) {
      host::mexErrMsgIdAndTxt(kBadImageNumbersIdentifier, "Image numbers must be given in a double array.");
      return;
    }
    count = host::mxGetNumberOfElements(prhs[1]);
    numbers = count == 0 ? nullptr : host::mxGetPr(prhs[1]);
    if (count != 0 && numbers == nullptr) {
      ReportError(ErrorCode::kUnknownError);
      return;
    }
  }
  const char* path = host::mxArrayToString(prhs[0]);
  host::mxArray* data = nullptr;
  const ChosenImagesOutcome outcome = ReadIntoArray(path, numbers, count, data);
  if (outcome.badNumbers) {
    host::mexErrMsgIdAndTxt(kBadImageNumbersIdentifier, BadImageNumbersMessage(outcome.imageCount).text);
    return;
  }
  if (outcome.code == ErrorCode::kStopped) {
    host::RaiseInterrupt();
    return;
  }
  if (outcome.code != ErrorCode::kSuccess) {
    ReportError(outcome.code);
    return;
  }
  plhs[0] = data;
}

}  // namespace vexload
