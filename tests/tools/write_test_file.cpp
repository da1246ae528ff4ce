// Writes one raw buffer file for the script and Octave tests, through the
// test writer:
//   vexload_test_file OUT --format -4 --size 3 2 1 2 --samples 1 2 3 ...
// The sample class follows the format as the library reads it (-4 uint16,
// -2 uint8, -5 double, every other format single); --truncate cuts the
// finished file to that many bytes.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/buffer_header_writer.h"

namespace {

using vexload::testing::SampleClass;

SampleClass SampleClassOfFormat(std::int32_t bufferFormat) {
  switch (bufferFormat) {
    case -4: return SampleClass::kUint16;
    case -2: return SampleClass::kUint8;
    case -5: return SampleClass::kDouble;
    default: return SampleClass::kSingle;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a raw buffer file for tests."};
  std::string output;
  vexload::testing::BufferHeaderFields fields;
  std::vector<std::int64_t> sizes;
  std::vector<double> samples;
  long long truncateTo = -1;
  app.add_option("output", output, "file to write")->required();
  app.add_option("--format", fields.bufferFormat, "bufferFormat")->required();
  app.add_option("--size", sizes, "sizeX sizeY [sizeZ [sizeF]]")->required()->expected(2, 4);
  app.add_option("--pack", fields.packType, "packType");
  app.add_option("--sparse", fields.isSparse, "isSparse");
  app.add_option("--planes", fields.scalarPlanes, "scalarPlanes");
  app.add_option("--grid", fields.grid, "grid");
  app.add_option("--samples", samples, "samples in file order");
  app.add_option("--truncate", truncateTo, "cut the file to this many bytes");
  CLI11_PARSE(app, argc, argv);

  fields.sizeX = sizes[0];
  fields.sizeY = sizes[1];
  if (sizes.size() > 2) fields.sizeZ = sizes[2];
  if (sizes.size() > 3) fields.sizeF = sizes[3];

  vexload::testing::Bytes bytes = vexload::testing::EncodeBufferHeader(fields);
  vexload::testing::Append(bytes, vexload::testing::EncodeRawSamples(SampleClassOfFormat(fields.bufferFormat), samples));
  if (truncateTo >= 0 && static_cast<unsigned long long>(truncateTo) < bytes.size()) {
    bytes.resize(static_cast<std::size_t>(truncateTo));
  }

  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) {
    std::cerr << "cannot write " << output << '\n';
    return 1;
  }
  return 0;
}
