#include "host/mex/image_functions.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "host/mex/mex_call.h"
#include "host/mex/result_record.h"

namespace vexload {

namespace {

// Opens the file and fills the structure; the file is closed by the time
// this returns, so that the host error, which may not return, comes after.
Outcome OpenIntoRecord(const char* path, host::mxArray* record, std::uint64_t& images) {
  OpenedFile opened;
  const Outcome outcome = OpenFile(path, opened, host::CallContext());
  if (!outcome.Succeeded()) return outcome;
  FillFileInfoRecord(record, DescriptionOf(opened));
  images = GeometryOf(opened).imageCount;
  return outcome;
}

MexCallResult FileInfo(int nlhs, host::mxArray* plhs[], int, const host::mxArray* prhs[]) {
  MexCallResult result;
  host::mxArray* record = CreateFileInfoRecord();
  host::mxArray* count = nlhs > 1 ? host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL) : nullptr;
  if (record == nullptr || (nlhs > 1 && count == nullptr)) {
    result.outcome = Outcome(ErrorCode::kUnknownError);
    return result;
  }
  // The host reclaims the text, and the arrays of a failed call.
  std::uint64_t images = 0;
  result.outcome = OpenIntoRecord(host::mxArrayToString(prhs[0]), record, images);
  if (!result.outcome.Succeeded()) return result;
  plhs[0] = record;
  if (count != nullptr) {
    if (double* value = host::mxGetPr(count); value != nullptr) *value = static_cast<double>(images);
    plhs[1] = count;
  }
  return result;
}

// Reads the chosen images (their region, when given) into a new array; as in
// vexload's entry, the array has no owner object, and a failed read destroys
// it here.
ChosenImages ReadIntoArray(const char* path, const double* numbers, std::size_t count, const PixelRegion* region,
                           host::mxArray*& data) {
  data = nullptr;
  const auto makeArray = [&data](const DataView& shape) { return MakeDataArray(shape, data); };
  const ChosenImages chosen = ReadChosenImages(path, numbers, count, region, makeArray, host::CallContext());
  if (!chosen.outcome.Succeeded() && data != nullptr) {
    host::mxDestroyArray(data);
    data = nullptr;
  }
  return chosen;
}

// The region of 'PixelRegion', {rows, cols} after the image numbers; false
// for arguments of any other form.
bool RegionOfArguments(int nrhs, const host::mxArray* prhs[], PixelRegion& region) {
  if (nrhs != 4 || !host::mxIsChar(prhs[2]) || !host::mxIsCell(prhs[3]) || host::mxGetNumberOfElements(prhs[3]) != 2) {
    return false;
  }
  const char* name = host::mxArrayToString(prhs[2]);
  const char expected[] = "pixelregion";
  for (std::size_t i = 0; i < sizeof expected; ++i) {
    if (name == nullptr || std::tolower(static_cast<unsigned char>(name[i])) != expected[i]) return false;
  }
  PixelRange* ranges[2] = {&region.rows, &region.columns};
  for (host::mwIndex i = 0; i < 2; ++i) {
    const host::mxArray* part = host::mxGetCell(prhs[3], i);
    if (part == nullptr || host::mxGetClassID(part) != host::mxDOUBLE_CLASS) return false;
    const double* values = host::mxGetPr(part);
    if (values == nullptr || !PixelRangeOf(values, host::mxGetNumberOfElements(part), *ranges[i])) return false;
  }
  return true;
}

MexCallResult ReadImages(int, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  MexCallResult result;
  // Without image numbers the first image, as imread reads a file's first.
  const double first = 1;
  const double* numbers = &first;
  std::size_t count = 1;
  if (nrhs > 1) {
    if (host::mxGetClassID(prhs[1]) != host::mxDOUBLE_CLASS) {
      result.identifier = kBadImageNumbersIdentifier;
      std::snprintf(result.message.text, sizeof result.message.text, "%s", kImageNumbersNotDoubleMessage);
      return result;
    }
    count = host::mxGetNumberOfElements(prhs[1]);
    numbers = count == 0 ? nullptr : host::mxGetPr(prhs[1]);
    if (count != 0 && numbers == nullptr) {
      result.outcome = Outcome(ErrorCode::kUnknownError);
      return result;
    }
  }
  PixelRegion region;
  if (nrhs > 2 && !RegionOfArguments(nrhs, prhs, region)) {
    result.identifier = kBadRegionIdentifier;
    std::snprintf(result.message.text, sizeof result.message.text, "%s", kRegionFormMessage);
    return result;
  }
  host::mxArray* data = nullptr;
  const ChosenImages chosen =
      ReadIntoArray(host::mxArrayToString(prhs[0]), numbers, count, nrhs > 2 ? &region : nullptr, data);
  result.outcome = chosen.outcome;
  if (chosen.regionOutside) {
    result.identifier = kBadRegionIdentifier;
    result.message = RegionOutsideMessage(chosen.imageRows, chosen.imageColumns);
  } else if (chosen.outcome.code == ErrorCode::kMisuse) {
    result.identifier = kBadImageNumbersIdentifier;
    result.message = BadImageNumbersMessage(chosen.imageCount);
  }
  if (result.outcome.Succeeded()) plhs[0] = data;
  return result;
}

constexpr MexFunctionShape kVexfinfo{
    "vexfinfo", 2, kInfoTooManyOutputsIdentifier, kInfoTooManyOutputsMessage, kInfoNotTextIdentifier, FileInfo};
constexpr MexFunctionShape kVexread{
    "vexread", 1, kReadTooManyOutputsIdentifier, kReadTooManyOutputsMessage, kReadNotTextIdentifier, ReadImages};

}  // namespace

void FileInfoFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  RunMexCall(kVexfinfo, nlhs, plhs, nrhs, prhs);
}

void ReadImagesFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  RunMexCall(kVexread, nlhs, plhs, nrhs, prhs);
}

}  // namespace vexload
