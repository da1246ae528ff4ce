// One load, in one straight line: open, header, plan, the host's array, data
// block, attribute block, description.
#pragma once

#include <cstdint>
#include <new>
#include <optional>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/huge_pages.h"
#include "core/input_stream.h"
#include "core/stop_check.h"
#include "header/file_header.h"
#include "result/file_description.h"

namespace vexload {

// The open file between its plan and its data block.
struct PlannedLoad {
  InputStream stream;
  FileHeader header;
  DataBlockPlan plan;
};

// Opens the file, reads and checks its header and makes sure the file can
// hold the data block that the header plans, before any memory is asked for.
// A StopCheck set on load.stream beforehand is asked throughout.
ErrorCode OpenAndPlan(const char* path, PlannedLoad& load);

// What a host's new array holds before the load writes to it.
enum class ArrayElements : std::uint8_t {
  kZeroed,         // zero-filled by the host
  kUninitialized,  // anything (every host's array): the load writes the zeros a reader leaves
};

// Fills the view from the data block, reads the attribute block, closes the
// file and describes it. The elements that the reader did not write are
// zeroed, for an uninitialized array, only once all of it succeeded.
ErrorCode ReadDataAndDescribe(PlannedLoad& load, const DataView& view, const char* path, FileDescription& description,
                              ArrayElements elements = ArrayElements::kZeroed);

// How the load prepares the host's array before any reader writes to it.
struct ArrayPreparation {
  ArrayElements elements = ArrayElements::kUninitialized;
  // The benchmarks compare loads with and without the advice.
  HugePageAdvice hugePages = HugePageAdvice::kAdvise;
};

// The whole load. makeView(plan) asks the host for the data array of the
// plan's shape and kind, keeps it in the host's own owner, and returns its
// view, or none when the host cannot make it. On a nonzero code the caller's
// owner still holds the array; the file is closed by then. Running out of
// memory anywhere in the load is ErrorCode 5, with everything of the load
// released. The array is advised onto huge pages before anything writes to
// it. Nothing writes to it before the reader: memory is touched as far as
// the data block fills it, and the zeros after a short deflate stream are
// written only once the load has succeeded. The stop check is asked between
// the reads and the waits of the load and between pieces of its decodes; a
// load that it stops ends with ErrorCode::kStopped.
template <typename MakeView>
ErrorCode LoadFile(const char* path, MakeView&& makeView, FileDescription& description,
                   ArrayPreparation preparation = {}, StopCheck stop = {}) {
  try {
    PlannedLoad load;
    load.stream.stop = stop;
    if (const ErrorCode code = OpenAndPlan(path, load); code != ErrorCode::kSuccess) return code;
    const std::optional<DataView> view = makeView(load.plan);
    if (!view) return ErrorCode::kInvalidFormat;
    AdviseHugePages(*view, preparation.hugePages);
    return ReadDataAndDescribe(load, *view, path, description, preparation.elements);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kUnknownError;
  }
}

}  // namespace vexload
