#include "host/vexinfo/npy_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <vector>

#include "host/vexinfo/platform_io.h"

namespace vexinfo {

namespace {

// NumPy's little-endian types of the element kinds, in the order of ElementKind.
constexpr const char* kNpyTypes[] = {"<f8", "<f4", "<u1", "<u2"};

// The whole header, preamble included, is padded to a multiple of 64 bytes
// (numpy's own alignment) and ends with LF.
constexpr std::size_t kHeaderAlignment = 64;
constexpr std::size_t kPreambleSize = 10;

}  // namespace

std::string NpyHeader(const char* dtype, const std::vector<std::size_t>& shape, bool fortranOrder) {
  std::string dimensions;
  for (const std::size_t extent : shape) dimensions += std::to_string(extent) + ", ";
  if (shape.size() > 1) dimensions.resize(dimensions.size() - 1);  // (a,) for one dimension, else (a, b)
  std::string dictionary = std::string("{'descr': '") + dtype +
                           "', 'fortran_order': " + (fortranOrder ? "True" : "False") + ", 'shape': (" + dimensions +
                           "), }";
  const std::size_t unpadded = kPreambleSize + dictionary.size() + 1;
  dictionary.append((kHeaderAlignment - unpadded % kHeaderAlignment) % kHeaderAlignment, ' ');
  dictionary += '\n';
  const std::size_t length = dictionary.size();  // at most a few hundred bytes: fits the 16-bit field
  std::string header = "\x93NUMPY";
  header += '\x01';
  header += '\x00';
  header += static_cast<char>(length & 0xff);
  header += static_cast<char>(length >> 8);
  return header + dictionary;
}

namespace {

bool WriteArray(const vexload::DataView& data, const std::string& header, const std::filesystem::path& path,
                std::string& error) {
  const std::size_t elementSize = vexload::ElementSize(data.kind);
  const auto byteCount = static_cast<std::size_t>(vexload::ByteCount(data));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = "cannot create " + vexload::tools::Utf8OfPath(path);
    return false;
  }
  file.write(header.data(), static_cast<std::streamsize>(header.size()));
  const auto* bytes = static_cast<const char*>(data.elements);
  if constexpr (std::endian::native == std::endian::little) {
    if (byteCount > 0) file.write(bytes, static_cast<std::streamsize>(byteCount));
  } else {
    std::vector<char> element(elementSize);
    for (std::size_t offset = 0; offset < byteCount; offset += elementSize) {
      std::reverse_copy(bytes + offset, bytes + offset + elementSize, element.begin());
      file.write(element.data(), static_cast<std::streamsize>(elementSize));
    }
  }
  if (!file.flush()) {
    error = "cannot write " + vexload::tools::Utf8OfPath(path);
    return false;
  }
  return true;
}

}  // namespace

bool WriteNpy(const vexload::DataView& data, const std::filesystem::path& path, std::string& error) {
  const char* dtype = kNpyTypes[static_cast<std::size_t>(data.kind)];
  const std::vector<std::size_t> shape = {static_cast<std::size_t>(data.rows), static_cast<std::size_t>(data.columns)};
  return WriteArray(data, NpyHeader(dtype, shape, true), path, error);
}

bool WriteNpyImages(const vexload::DataView& columns, std::size_t imageRows, bool oneImage,
                    const std::filesystem::path& path, std::string& error) {
  const char* dtype = kNpyTypes[static_cast<std::size_t>(columns.kind)];
  const auto rows = static_cast<std::size_t>(columns.rows);
  std::vector<std::size_t> shape = {imageRows, rows};
  if (!oneImage)
    shape.insert(shape.begin(), imageRows == 0 ? 0 : static_cast<std::size_t>(columns.columns) / imageRows);
  return WriteArray(columns, NpyHeader(dtype, shape, false), path, error);
}

}  // namespace vexinfo
