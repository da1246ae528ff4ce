#include "load/load_file.h"

#include <cstring>

#include "attributes/attribute_reader.h"
#include "readers/data_readers.h"

namespace vexload {

namespace {

// A stop shows as a short read to whatever read it; the load's outcome is
// the stop, not that read's error.
ErrorCode OutcomeOfStream(const InputStream& stream, ErrorCode code) {
  return stream.stopped ? ErrorCode::kStopped : code;
}

ErrorCode CheckedPlan(const char* path, PlannedLoad& load) {
  if (path == nullptr || !OpenInputStream(load.stream, path)) return ErrorCode::kCannotOpenFile;
  HeaderBytes bytes;
  if (ReadBytes(load.stream, bytes.data(), bytes.size()) != bytes.size()) return ErrorCode::kInvalidHeader;
  load.header = ParseFileHeader(bytes);
  if (const ErrorCode code = PlanDataBlock(load.header, load.plan); code != ErrorCode::kSuccess) return code;
  // A damaged header in a small file must not make the host reserve gigabytes.
  const DataBlockPlan& plan = load.plan;
  return CheckDataBlock(load.stream, plan.packing, plan.rows, plan.columns, plan.kind);
}

}  // namespace

ErrorCode OpenAndPlan(const char* path, PlannedLoad& load) {
  return OutcomeOfStream(load.stream, CheckedPlan(path, load));
}

ErrorCode ReadDataAndDescribe(PlannedLoad& load, const DataView& view, const char* path, FileDescription& description,
                              ArrayElements elements) {
  std::uint64_t writtenBytes = 0;
  const ErrorCode code = ReadDataBlock(load.stream, load.plan.packing, view, writtenBytes);
  if (code != ErrorCode::kSuccess) return OutcomeOfStream(load.stream, code);
  AttributeValues values;
  std::string attributeText = ReadAttributes(load.stream, TakesAttributeValues(load.header) ? &values : nullptr);
  if (load.stream.stopped) return ErrorCode::kStopped;
  // A read that failed mid-file leaves the rest of the file unknown: a load
  // with fewer bytes than the file holds is no success.
  if (load.stream.readError) return ErrorCode::kInvalidData;
  CloseInputStream(load.stream);
  const std::uint64_t arrayBytes = ByteCount(view);
  if (elements == ArrayElements::kUninitialized && writtenBytes < arrayBytes) {
    std::memset(static_cast<unsigned char*>(view.elements) + writtenBytes, 0,
                static_cast<std::size_t>(arrayBytes - writtenBytes));
  }
  description = DescribeFile(load.header, values);
  description.attributes = std::move(attributeText);
  description.source = path;
  return ErrorCode::kSuccess;
}

}  // namespace vexload
