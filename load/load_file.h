// One load, in one straight line: open, header, plan, the host's array, data
// block, attribute block, description.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/huge_pages.h"
#include "core/input_stream.h"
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
ErrorCode OpenAndPlan(const char* path, PlannedLoad& load);

// Fills the view from the data block, reads the attribute block, closes the
// file and describes it.
ErrorCode ReadDataAndDescribe(PlannedLoad& load, const DataView& view, const char* path,
                              FileDescription& description);

// What a host's new array holds before the load writes to it.
enum class ArrayElements : std::uint8_t {
  kZeroed,         // zero-filled by the host (the MEX host's and the memory host's calloc)
  kUninitialized,  // anything: the load zero-fills it (the oct-file host)
};

// How the load prepares the host's array before any reader writes to it.
struct ArrayPreparation {
  ArrayElements elements = ArrayElements::kZeroed;
  // The benchmarks compare loads with and without the advice.
  HugePageAdvice hugePages = HugePageAdvice::kAdvise;
};

// The whole load. makeView(plan) asks the host for the data array of the
// plan's shape and kind, keeps it in the host's own owner, and returns its
// view, or none when the host cannot make it. On a nonzero code the caller's
// owner still holds the array; the file is closed by then. Running out of
// memory anywhere in the load is ErrorCode 5, with everything of the load
// released. The array is advised onto huge pages before anything writes to
// it, the zeros of an uninitialized array included, so that they too land
// in huge pages.
template <typename MakeView>
ErrorCode LoadFile(const char* path, MakeView&& makeView, FileDescription& description,
                   ArrayPreparation preparation = {}) {
  try {
    PlannedLoad load;
    if (const ErrorCode code = OpenAndPlan(path, load); code != ErrorCode::kSuccess) return code;
    const std::optional<DataView> view = makeView(load.plan);
    if (!view) return ErrorCode::kInvalidFormat;
    AdviseHugePages(*view, preparation.hugePages);
    // The readers leave zeros wherever a short stream ends.
    if (preparation.elements == ArrayElements::kUninitialized && view->elements != nullptr) {
      std::memset(view->elements, 0, ByteCount(*view));
    }
    return ReadDataAndDescribe(load, *view, path, description);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kUnknownError;
  }
}

}  // namespace vexload
