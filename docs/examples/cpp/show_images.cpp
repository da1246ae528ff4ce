// show_images FILE K: opens FILE without loading its data, prints a few of
// its fields and its image count, then reads image K (counted from 0) alone
// and prints its smallest and largest sample.
#include <vexload/vexload.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: show_images FILE K\n");
    return 64;
  }
  // Ctrl-C is not watched here: a read context without a stop check.
  const vexload::ReadContext context;
  vexload::OpenedFile file;
  vexload::Outcome outcome = vexload::OpenFile(argv[1], file, context);
  if (!outcome.Succeeded()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], vexload::ErrorMessage(outcome.code).text);
    return vexload::ErrorNumber(outcome.code);
  }
  const vexload::FileDescription& fields = vexload::DescriptionOf(file);
  const vexload::ImageGeometry geometry = vexload::GeometryOf(file);
  const std::uint64_t k = std::strtoull(argv[2], nullptr, 10);
  std::printf("%s: %g x %g, %llu images, x in %s\n", fields.source.c_str(), fields.nx, fields.ny,
              static_cast<unsigned long long>(geometry.imageCount), fields.axes[vexload::kAxisX].unit.c_str());
  if (k >= geometry.imageCount || geometry.kind != vexload::ElementKind::kUint16) {
    std::fprintf(stderr, "no uint16 image %llu\n", static_cast<unsigned long long>(k));
    return 64;
  }
  // The file must be able to fill the memory before it is asked for.
  outcome = vexload::CheckColumns(file, k * geometry.imageColumns, geometry.imageColumns);
  std::vector<std::uint16_t> samples;
  if (outcome.Succeeded()) {
    samples.resize(geometry.rows * geometry.imageColumns);
    const vexload::DataView image{samples.data(), geometry.rows, geometry.imageColumns, geometry.kind};
    outcome = vexload::ReadImages(file, k, k + 1, image, context);
  }
  // The file closes when `file` goes; CloseFile closes it sooner.
  vexload::CloseFile(file);
  if (!outcome.Succeeded()) {
    std::fprintf(stderr, "%s\n", vexload::ErrorMessage(outcome.code).text);
    return vexload::ErrorNumber(outcome.code);
  }
  const auto [least, most] = std::minmax_element(samples.begin(), samples.end());
  std::printf("image %llu: samples from %u to %u\n", static_cast<unsigned long long>(k), *least, *most);
}
