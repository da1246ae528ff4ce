/*
 * Loads a whole file in a single pass over one stream. The header is parsed into a plan, the plan
 * is checked against the stream, and only then is the caller's array asked for, filled and
 * described. The two forms of LoadFile differ in how the stream comes about and share
 * PlanOpenStream and ReadDataAndDescribe, while PlanFile ends once the shape is known. A
 * PlannedLoad carries stream, header and plan from step to step, so the steps must run in that
 * order.
 */
#include "load/load_file.h"

#include <new>

#include "attributes/attribute_reader.h"
#include "core/huge_pages.h"
#include "load/describe_file.h"
#include "readers/data_block.h"

namespace vexload {

Outcome OpenAndPlan(const char* path, PlannedLoad& load, const StopCheck& stop) {
  if (Outcome outcome = OpenInputStream(load.stream, path); !outcome.Succeeded()) return outcome;
  return PlanOpenStream(load, stop);
}

// Only kInvalidData is translated, and the system error stays with it; a stop and the other
// outcomes pass through as they are.
Outcome ReadCallerStart(CallerBytes& caller, const StopCheck& stop) {
  const Outcome outcome = ReadCallerHead(caller, stop);
  return outcome.code == ErrorCode::kInvalidData ? Outcome(ErrorCode::kCannotOpenFile, outcome.systemError) : outcome;
}

Outcome PlanOpenStream(PlannedLoad& load, const StopCheck& stop) {
  HeaderBytes bytes;
  // Too few bytes for a header count as a bad header, unless a stop cut the read short: then the
  // stream's fault is the outcome.
  if (ReadBytesOnly(load.stream, bytes.data(), bytes.size(), stop) != bytes.size()) {
    return load.stream.fault.code == ErrorCode::kStopped ? load.stream.fault : Outcome(ErrorCode::kInvalidHeader);
  }
  load.header = ParseFileHeader(bytes);
  if (const ErrorCode code = PlanDataBlock(load.header, load.plan); code != ErrorCode::kSuccess) return code;
  // A damaged header in a small file must not make the host reserve gigabytes.
  return CheckDataBlock(load.stream, load.plan, stop);
}

Outcome ReadDataAndDescribe(PlannedLoad& load, const DataView& view, const char* path, FileDescription& description,
                            const ReadContext& context) {
  if (Outcome outcome = ReadDataBlock(load.stream, load.plan, view, context); !outcome.Succeeded()) return outcome;
  // A stream over a path has no source and skips the read ahead.
  if (load.stream.source != nullptr) ReadRestAhead(load.stream, kCallerAttributeBytes, context.stop);
  AttributeValues values;
  // The text is gathered for every file, the values only for headers that take them; for the
  // others DescribeFile gets the values as constructed.
  std::string attributeText =
      ReadAttributes(load.stream, TakesAttributeValues(load.header) ? &values : nullptr, context.stop);
  // A stop is the load's outcome; a read that failed mid-file leaves the rest
  // of the file unknown: a load with fewer bytes than the file holds is no
  // success.
  if (!load.stream.fault.Succeeded()) return load.stream.fault;
  CloseInputStream(load.stream);
  // The caller's description is first written here, so the failures returned above leave it as it
  // was.
  description = DescribeFile(load.header, values);
  description.attributes = std::move(attributeText);
  description.source = path;
  return Outcome();
}

Outcome LoadFile(const char* path, const MakeArray& makeArray, FileDescription& description, const ReadContext& context,
                 HugePageAdvice hugePages) {
  try {
    PlannedLoad load;
    if (Outcome outcome = OpenAndPlan(path, load, context.stop); !outcome.Succeeded()) return outcome;
    // The null pointer marks a shape without memory: makeArray learns rows, columns and kind from
    // it and answers with the view to fill, or with none to end the load.
    const DataView shape{nullptr, load.plan.rows, load.plan.columns, load.plan.kind};
    const std::optional<DataView> view = makeArray.make(makeArray.context, shape);
    if (!view) return Outcome(ErrorCode::kInvalidFormat);
    AdviseHugePages(*view, hugePages);
    return ReadDataAndDescribe(load, *view, path, description, context);
  } catch (const std::bad_alloc&) {
    // Callers get an outcome instead of the exception when memory runs out in any step above.
    return Outcome(ErrorCode::kUnknownError);
  }
}

Outcome LoadFile(const CallerFile& file, const MakeArray& makeArray, FileDescription& description,
                 const ReadContext& context) {
  try {
    // Declared before load and so destroyed after it: the stream reads through a source made from
    // these bytes.
    CallerBytes caller{file, {}};
    if (Outcome outcome = ReadCallerStart(caller, context.stop); !outcome.Succeeded()) return outcome;
    const ByteSource source = CallerSource(caller);
    PlannedLoad load;
    OpenSourceStream(load.stream, source);
    if (Outcome outcome = PlanOpenStream(load, context.stop); !outcome.Succeeded()) return outcome;
    const DataView shape{nullptr, load.plan.rows, load.plan.columns, load.plan.kind};
    const std::optional<DataView> view = makeArray.make(makeArray.context, shape);
    if (!view) return Outcome(ErrorCode::kInvalidFormat);
    AdviseHugePages(*view, HugePageAdvice::kAdvise);
    return ReadDataAndDescribe(load, *view, file.name, description, context);
  } catch (const std::bad_alloc&) {
    return Outcome(ErrorCode::kUnknownError);
  }
}

Outcome PlanFile(const char* path, DataView& shape, const ReadContext& context) {
  try {
    PlannedLoad load;
    if (Outcome outcome = OpenAndPlan(path, load, context.stop); !outcome.Succeeded()) return outcome;
    // Written on success alone; a refused file leaves the caller's shape untouched.
    shape = DataView{nullptr, load.plan.rows, load.plan.columns, load.plan.kind};
    return Outcome();
  } catch (const std::bad_alloc&) {
    return Outcome(ErrorCode::kUnknownError);
  }
}

}  // namespace vexload
