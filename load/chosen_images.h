// A host's read of chosen images of a file, in one straight line: open, the
// image numbers, the bound on the file's size, the host's array, the reads.
// MATLAB and Octave count images from 1; the chosen images follow one another
// in the array in the order given, each its Ny columns, as in Data.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "core/data_view.h"
#include "core/error_code.h"
#include "load/opened_file.h"

namespace vexload {

// Images [first, last), counted from 0.
struct ImageRun {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The numbers as runs of consecutive images; false when one is not a whole
// number from 1 to imageCount.
bool ImageRunsOfNumbers(const double* numbers, std::size_t count, std::uint64_t imageCount,
                        std::vector<ImageRun>& runs);

struct ChosenImagesOutcome {
  ErrorCode code = ErrorCode::kSuccess;
  bool badNumbers = false;       // a number that names no image of the file (code is then 0)
  std::uint64_t imageCount = 0;  // the file's images, for the host's message
};

// 4 when the file cannot hold what one of the runs needs; nothing is read.
ErrorCode CheckImageRuns(const FileLayout& layout, const std::vector<ImageRun>& runs);

// Reads the runs one after another into the view of all their columns.
ErrorCode ReadImageRuns(OpenedFile& opened, const std::vector<ImageRun>& runs, const DataView& view,
                        StopCheck stop = {});

// The whole read. makeView(shape) asks the host for an array of shape.rows x
// shape.columns of shape.kind (shape.elements is null), keeps it in the
// host's own owner and returns its view, or none when the host cannot make
// it (3, as a load gives). The array is asked for only once the numbers are
// valid and the file holds what their images need. On a nonzero code or bad
// numbers the file is closed and the caller's owner may hold the array.
// Running out of memory is 5; a stop, asked throughout, kStopped.
template <typename MakeView>
ChosenImagesOutcome ReadChosenImages(const char* path, const double* numbers, std::size_t count, MakeView&& makeView,
                                     StopCheck stop = {}) {
  ChosenImagesOutcome outcome;
  try {
    OpenedFile opened;
    outcome.code = OpenFile(path, opened, stop);
    if (outcome.code != ErrorCode::kSuccess) return outcome;
    const FileLayout& layout = opened.layout;
    outcome.imageCount = layout.imageCount;
    std::vector<ImageRun> runs;
    if (!ImageRunsOfNumbers(numbers, count, layout.imageCount, runs)) {
      outcome.badNumbers = true;
      return outcome;
    }
    outcome.code = CheckImageRuns(layout, runs);
    if (outcome.code != ErrorCode::kSuccess) return outcome;
    // count images of at most 2^32 columns each: no product wraps.
    DataView shape{nullptr, layout.plan.rows, std::uint64_t{count} * layout.imageColumns, layout.plan.kind};
    const std::optional<DataView> view = makeView(shape);
    if (!view) {
      outcome.code = ErrorCode::kInvalidFormat;
      return outcome;
    }
    outcome.code = ReadImageRuns(opened, runs, *view, stop);
  } catch (const std::bad_alloc&) {
    outcome.code = ErrorCode::kUnknownError;
  }
  return outcome;
}

}  // namespace vexload
