// A host's read of chosen images of a file, in one straight line: open, the
// image numbers, the bound on the file's size, the host's array, the reads.
// MATLAB and Octave count images from 1; the chosen images follow one another
// in the array in the order given, each its Ny columns, as in Data.
#include <cmath>
#include <new>
#include <vector>

#include "load/opened_file.h"

namespace vexload {

namespace {

// Images [first, last), counted from 0.
struct ImageRun {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The numbers as runs of consecutive images; false when one is not a whole
// number from 1 to imageCount.
bool ImageRunsOfNumbers(const double* numbers, std::size_t count, std::uint64_t imageCount,
                        std::vector<ImageRun>& runs) {
  runs.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const double number = numbers[i];
    // NaN fails both comparisons.
    if (!(number >= 1 && number <= static_cast<double>(imageCount)) || number != std::floor(number)) return false;
    const auto image = static_cast<std::uint64_t>(number) - 1;
    if (!runs.empty() && runs.back().last == image) {
      runs.back().last = image + 1;
    } else {
      runs.push_back({image, image + 1});
    }
  }
  return true;
}

// 4 when the file cannot hold what one of the runs needs; nothing is read.
Outcome CheckImageRuns(const FileLayout& layout, const std::vector<ImageRun>& runs) {
  for (const ImageRun& run : runs) {
    const Outcome outcome =
        CheckColumns(layout, run.first * layout.imageColumns, (run.last - run.first) * layout.imageColumns);
    if (!outcome.Succeeded()) return outcome;
  }
  return Outcome();
}

// Reads the runs one after another into the view of all their columns.
Outcome ReadImageRuns(OpenedFile& opened, const std::vector<ImageRun>& runs, const DataView& view,
                      const ReadContext& context) {
  const std::uint64_t imageColumns = opened.state->layout.imageColumns;
  const std::uint64_t columnBytes = view.rows * ElementSize(view.kind);
  std::uint64_t column = 0;
  for (const ImageRun& run : runs) {
    const std::uint64_t columns = (run.last - run.first) * imageColumns;
    DataView part = view;
    part.columns = columns;
    part.elements =
        view.elements == nullptr ? nullptr : static_cast<unsigned char*>(view.elements) + column * columnBytes;
    if (Outcome outcome = ReadImages(opened, run.first, run.last, part, context); !outcome.Succeeded()) {
      return outcome;
    }
    column += columns;
  }
  return Outcome();
}

}  // namespace

ChosenImages ReadChosenImages(const char* path, const double* numbers, std::size_t count, const MakeArray& makeArray,
                              const ReadContext& context) {
  ChosenImages chosen;
  try {
    OpenedFile opened;
    chosen.outcome = OpenFile(path, opened, context);
    if (!chosen.outcome.Succeeded()) return chosen;
    const FileLayout& layout = opened.state->layout;
    chosen.imageCount = layout.imageCount;
    std::vector<ImageRun> runs;
    if (!ImageRunsOfNumbers(numbers, count, layout.imageCount, runs)) {
      chosen.outcome = Outcome(ErrorCode::kMisuse);
      return chosen;
    }
    chosen.outcome = CheckImageRuns(layout, runs);
    if (!chosen.outcome.Succeeded()) return chosen;
    // count images of at most 2^32 columns each: no product wraps.
    const DataView shape{nullptr, layout.plan.rows, std::uint64_t{count} * layout.imageColumns, layout.plan.kind};
    const std::optional<DataView> view = makeArray.make(makeArray.context, shape);
    if (!view) {
      chosen.outcome = Outcome(ErrorCode::kInvalidFormat);
      return chosen;
    }
    chosen.outcome = ReadImageRuns(opened, runs, *view, context);
  } catch (const std::bad_alloc&) {
    chosen.outcome = Outcome(ErrorCode::kUnknownError);
  }
  return chosen;
}

}  // namespace vexload
