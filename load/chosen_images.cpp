// A host's read of chosen images of a file, in one straight line: open, the
// image numbers, the bound on the file's size, the host's array, the reads.
// MATLAB and Octave count images from 1; the chosen images follow one another
// in the array in the order given, each its Ny columns, as in Data.
#include <algorithm>
#include <cmath>
#include <cstring>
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
    // Only a direct successor extends a run: 3, 4, 5, 2 gives [2, 5) and [1, 2), while 3, 3 gives
    // [2, 3) twice, so order and duplicates survive.
    if (!runs.empty() && runs.back().last == image) {
      runs.back().last = image + 1;
    } else {
      runs.push_back({image, image + 1});
    }
  }
  return true;
}

// 4 when the file cannot hold what one of the runs needs, its columns from
// the first one read to the last; nothing is read.
Outcome CheckImageRuns(const FileLayout& layout, const std::vector<ImageRun>& runs, const PixelRange& columns) {
  const std::uint64_t lastColumn = columns.first + (columns.count - 1) * columns.step;
  for (const ImageRun& run : runs) {
    const std::uint64_t start = run.first * layout.imageColumns + columns.first;
    const Outcome outcome = CheckColumns(layout, start, (run.last - 1) * layout.imageColumns + lastColumn + 1 - start);
    if (!outcome.Succeeded()) return outcome;
  }
  return Outcome();
}

// Scratch of about this many bytes holds the rows of a run's images read at a
// time, when the region takes some of them.
constexpr std::uint64_t kScratchBytes = std::uint64_t{16} << 20;

// Reads the region of the runs' images one after another into the view of
// all their region's columns: the image rows from the region's first column
// to its last through ReadImageRows, straight into the view when it takes
// them all, else into scratch that the region is cut from.
Outcome ReadImageRuns(OpenedFile& opened, const std::vector<ImageRun>& runs, const PixelRegion& region,
                      const DataView& view, const ReadContext& context) {
  const std::uint64_t rows = view.rows;
  const std::uint64_t fileRows = opened.state->layout.plan.rows;
  const std::size_t elementSize = ElementSize(view.kind);
  const std::uint64_t firstColumn = region.columns.first;
  const std::uint64_t band = (region.columns.count - 1) * region.columns.step + 1;  // image rows read of each
  const bool straight =
      region.columns.step == 1 && region.rows.first == 0 && region.rows.step == 1 && region.rows.count == fileRows;
  const std::uint64_t perPiece =
      straight ? ~std::uint64_t{0}
               : std::max<std::uint64_t>(1, kScratchBytes / std::max<std::uint64_t>(1, fileRows * band * elementSize));
  std::vector<unsigned char> scratch;
  auto* const out = static_cast<unsigned char*>(view.elements);
  std::uint64_t column = 0;  // of the view
  for (const ImageRun& run : runs) {
    for (std::uint64_t first = run.first; first < run.last;) {
      const std::uint64_t last = std::min(run.last, first + std::min(perPiece, run.last - first));
      const std::uint64_t images = last - first;
      DataView part{out + column * rows * elementSize, fileRows, images * band, view.kind};
      if (!straight) {
        scratch.resize(static_cast<std::size_t>(fileRows * images * band * elementSize));
        part.elements = scratch.data();
      }
      if (Outcome outcome = ReadImageRows(opened, first, last, firstColumn, firstColumn + band, part, context);
          !outcome.Succeeded()) {
        return outcome;
      }
      if (!straight) {
        for (std::uint64_t image = 0; image < images; ++image) {
          for (std::uint64_t c = 0; c < region.columns.count; ++c, ++column) {
            const unsigned char* from =
                scratch.data() +
                ((image * band + c * region.columns.step) * fileRows + region.rows.first) * elementSize;
            unsigned char* to = out + column * rows * elementSize;
            if (region.rows.step == 1) {
              std::memcpy(to, from, static_cast<std::size_t>(rows * elementSize));
            } else {
              for (std::uint64_t r = 0; r < rows; ++r) {
                std::memcpy(to + r * elementSize, from + r * region.rows.step * elementSize, elementSize);
              }
            }
          }
        }
      } else {
        column += images * band;
      }
      first = last;
    }
  }
  return Outcome();
}

// A region within the image of rows x imageColumns.
bool RegionFits(const PixelRegion& region, std::uint64_t rows, std::uint64_t imageColumns) {
  const auto fits = [](const PixelRange& range, std::uint64_t size) {
    return range.count != 0 && range.step != 0 && range.first < size &&
           (range.count - 1) <= (size - 1 - range.first) / range.step;
  };
  return fits(region.rows, rows) && fits(region.columns, imageColumns);
}

}  // namespace

bool PixelRangeOf(const double* values, std::size_t count, PixelRange& range) {
  if (count != 2 && count != 3) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // NaN fails both comparisons; 2^53 bounds what a double counts exactly.
    if (!(values[i] >= 1 && values[i] <= 9007199254740992.0) || values[i] != std::floor(values[i])) return false;
  }
  const auto start = static_cast<std::uint64_t>(values[0]);
  const auto step = count == 3 ? static_cast<std::uint64_t>(values[1]) : 1;
  const auto stop = static_cast<std::uint64_t>(values[count - 1]);
  if (stop < start) return false;
  range = PixelRange{start - 1, step, (stop - start) / step + 1};
  return true;
}

ChosenImages ReadChosenImages(const char* path, const double* numbers, std::size_t count, const MakeArray& makeArray,
                              const ReadContext& context) {
  return ReadChosenImages(path, numbers, count, nullptr, makeArray, context);
}

ChosenImages ReadChosenImages(const char* path, const double* numbers, std::size_t count, const PixelRegion* region,
                              const MakeArray& makeArray, const ReadContext& context) {
  ChosenImages chosen;
  try {
    OpenedFile opened;
    chosen.outcome = OpenFile(path, opened, context);
    if (!chosen.outcome.Succeeded()) return chosen;
    const FileLayout& layout = opened.state->layout;
    chosen.imageCount = layout.imageCount;
    chosen.imageRows = layout.plan.rows;
    chosen.imageColumns = layout.imageColumns;
    std::vector<ImageRun> runs;
    if (!ImageRunsOfNumbers(numbers, count, layout.imageCount, runs)) {
      chosen.outcome = Outcome(ErrorCode::kMisuse);
      return chosen;
    }
    const PixelRegion whole{{0, 1, layout.plan.rows}, {0, 1, layout.imageColumns}};
    if (region != nullptr && !RegionFits(*region, layout.plan.rows, layout.imageColumns)) {
      chosen.outcome = Outcome(ErrorCode::kMisuse);
      chosen.regionOutside = true;
      return chosen;
    }
    const PixelRegion& taken = region != nullptr ? *region : whole;
    // count images of at most 2^32 columns each: no product wraps.
    const DataView shape{nullptr, taken.rows.count, std::uint64_t{count} * taken.columns.count, layout.plan.kind};
    if (ElementCount(shape) == 0) {
      // No element to read: the empty array, as indexing gives it.
      if (!makeArray.make(makeArray.context, shape)) chosen.outcome = Outcome(ErrorCode::kInvalidFormat);
      return chosen;
    }
    chosen.outcome = CheckImageRuns(layout, runs, taken.columns);
    if (!chosen.outcome.Succeeded()) return chosen;
    const std::optional<DataView> view = makeArray.make(makeArray.context, shape);
    if (!view) {
      chosen.outcome = Outcome(ErrorCode::kInvalidFormat);
      return chosen;
    }
    chosen.outcome = ReadImageRuns(opened, runs, taken, *view, context);
  } catch (const std::bad_alloc&) {
    chosen.outcome = Outcome(ErrorCode::kUnknownError);
  }
  return chosen;
}

}  // namespace vexload
