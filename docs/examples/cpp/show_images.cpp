// show_images FILE K: opens FILE without loading its data, prints a few of
// its fields and its image count, then reads image K (counted from 0) alone
// and prints its smallest and largest sample.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "load/opened_file.h"
#include "result/error_messages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: show_images FILE K\n");
    return 64;
  }
  vexload::OpenedFile file;
  vexload::ErrorCode code = vexload::OpenFile(argv[1], file);
  if (code != vexload::ErrorCode::kSuccess) {
    std::fprintf(stderr, "%s: %s\n", argv[1], vexload::ErrorMessage(code).text);
    return static_cast<int>(code);
  }
  const vexload::FileLayout& layout = file.layout;
  const std::uint64_t k = std::strtoull(argv[2], nullptr, 10);
  std::printf("%s: %g x %g, %llu images, x in %s\n", file.description.source.c_str(), file.description.nx,
              file.description.ny, static_cast<unsigned long long>(layout.imageCount),
              file.description.axes[vexload::kAxisX].unit.c_str());
  if (k >= layout.imageCount || layout.plan.kind != vexload::ElementKind::kUint16) {
    std::fprintf(stderr, "no uint16 image %llu\n", static_cast<unsigned long long>(k));
    vexload::CloseFile(file);
    return 64;
  }
  // The file must be able to fill the memory before it is asked for.
  code = vexload::CheckColumns(layout, k * layout.imageColumns, layout.imageColumns);
  std::vector<std::uint16_t> samples;
  if (code == vexload::ErrorCode::kSuccess) {
    samples.resize(layout.plan.rows * layout.imageColumns);
    const vexload::DataView image{samples.data(), layout.plan.rows, layout.imageColumns, layout.plan.kind};
    code = vexload::ReadImages(file, k, k + 1, image);
  }
  vexload::CloseFile(file);
  if (code != vexload::ErrorCode::kSuccess) {
    std::fprintf(stderr, "%s\n", vexload::ErrorMessage(code).text);
    return static_cast<int>(code);
  }
  const auto [least, most] = std::minmax_element(samples.begin(), samples.end());
  std::printf("image %llu: samples from %u to %u\n", static_cast<unsigned long long>(k), *least, *most);
}
