#include "load/chosen_images.h"

namespace vexload {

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

ErrorCode CheckImageRuns(const FileLayout& layout, const std::vector<ImageRun>& runs) {
  for (const ImageRun& run : runs) {
    const ErrorCode code =
        CheckColumns(layout, run.first * layout.imageColumns, (run.last - run.first) * layout.imageColumns);
    if (code != ErrorCode::kSuccess) return code;
  }
  return ErrorCode::kSuccess;
}

ErrorCode ReadImageRuns(OpenedFile& opened, const std::vector<ImageRun>& runs, const DataView& view, StopCheck stop) {
  const std::uint64_t imageColumns = opened.layout.imageColumns;
  const std::uint64_t columnBytes = view.rows * ElementSize(view.kind);
  std::uint64_t column = 0;
  for (const ImageRun& run : runs) {
    const std::uint64_t columns = (run.last - run.first) * imageColumns;
    if (column + columns > view.columns) return ErrorCode::kUnknownError;
    DataView part = view;
    part.columns = columns;
    part.elements =
        view.elements == nullptr ? nullptr : static_cast<unsigned char*>(view.elements) + column * columnBytes;
    if (const ErrorCode code = ReadImages(opened, run.first, run.last, part, stop); code != ErrorCode::kSuccess) {
      return code;
    }
    column += columns;
  }
  return ErrorCode::kSuccess;
}

}  // namespace vexload
