#include "load/load_file.h"

#include "attributes/attribute_reader.h"
#include "readers/data_readers.h"

namespace vexload {

ErrorCode OpenAndPlan(const char* path, PlannedLoad& load) {
  if (path == nullptr || !OpenInputStream(load.stream, path)) return ErrorCode::kCannotOpenFile;
  HeaderBytes bytes;
  if (ReadBytes(load.stream, bytes.data(), bytes.size()) != bytes.size()) return ErrorCode::kInvalidHeader;
  load.header = ParseFileHeader(bytes);
  if (const ErrorCode code = PlanDataBlock(load.header, load.plan); code != ErrorCode::kSuccess) return code;
  // A damaged header in a small file must not make the host reserve gigabytes.
  const DataBlockPlan& plan = load.plan;
  return CheckDataBlock(load.stream, plan.packing, plan.rows, plan.columns, plan.kind);
}

ErrorCode ReadDataAndDescribe(PlannedLoad& load, const DataView& view, const char* path,
                              FileDescription& description) {
  if (const ErrorCode code = ReadDataBlock(load.stream, load.plan.packing, view); code != ErrorCode::kSuccess) {
    return code;
  }
  AttributeValues values;
  std::string attributeText = ReadAttributes(load.stream, TakesAttributeValues(load.header) ? &values : nullptr);
  CloseInputStream(load.stream);
  description = DescribeFile(load.header, values);
  description.attributes = std::move(attributeText);
  description.source = path;
  return ErrorCode::kSuccess;
}

}  // namespace vexload
