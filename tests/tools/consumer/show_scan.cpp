// Shows what vexload reads of one file through the library's public header
// alone: a load's fields and samples, then the file opened and its last image
// read on its own.
//
//   show_scan FILE
#include <vexload/vexload.h>

#include <cstdio>
#include <optional>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: show_scan FILE\n");
    return 64;
  }
  std::vector<unsigned char> memory;
  vexload::FileDescription description;
  const vexload::Outcome loaded = vexload::LoadFile(
      argv[1],
      [&memory](const vexload::DataView& shape) -> std::optional<vexload::DataView> {
        memory.resize(vexload::ByteCount(shape));
        return vexload::DataView{memory.data(), shape.rows, shape.columns, shape.kind};
      },
      description, vexload::ReadContext{});
  if (!loaded.Succeeded()) {
    std::printf("%s\n", vexload::ErrorMessage(loaded.code).text);
    return vexload::ErrorNumber(loaded.code);
  }
  vexload::ForEachField(description, [](const char* name, const vexload::FieldValue& value) {
    if (value.kind == vexload::FieldKind::kNumber) std::printf("%s %g\n", name, value.number);
    if (value.kind == vexload::FieldKind::kText && name[0] == 'U') std::printf("%s '%s'\n", name, value.text);
  });
  std::printf("Data");
  for (const unsigned char sample : memory) std::printf(" %u", sample);
  std::printf("\n");

  vexload::OpenedFile opened;
  const vexload::Outcome open = vexload::OpenFile(argv[1], opened, vexload::ReadContext{});
  if (!open.Succeeded()) return vexload::ErrorNumber(open.code);
  const vexload::ImageGeometry geometry = vexload::GeometryOf(opened);
  std::vector<unsigned char> image(geometry.rows * geometry.imageColumns * vexload::ElementSize(geometry.kind));
  const vexload::DataView view{image.data(), geometry.rows, geometry.imageColumns, geometry.kind};
  const vexload::Outcome read =
      vexload::ReadImages(opened, geometry.imageCount - 1, geometry.imageCount, view, vexload::ReadContext{});
  if (!read.Succeeded()) return vexload::ErrorNumber(read.code);
  std::printf("image %llu of %llu:", static_cast<unsigned long long>(geometry.imageCount),
              static_cast<unsigned long long>(geometry.imageCount));
  for (const unsigned char sample : image) std::printf(" %u", sample);
  std::printf("\n");
  return 0;
}
