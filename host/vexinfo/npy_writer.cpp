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

std::string NpyHeader(const char* dtype, std::size_t rows, std::size_t columns) {
  std::string dictionary = std::string("{'descr': '") + dtype + "', 'fortran_order': True, 'shape': (" +
                           std::to_string(rows) + ", " + std::to_string(columns) + "), }";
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

bool WriteNpy(const vexload::DataView& data, const std::filesystem::path& path, std::string& error) {
  const char* dtype = kNpyTypes[static_cast<std::size_t>(data.kind)];
  const auto rows = static_cast<std::size_t>(data.rows);
  const auto columns = static_cast<std::size_t>(data.columns);
  const std::size_t elementSize = vexload::ElementSize(data.kind);
  const auto byteCount = static_cast<std::size_t>(vexload::ByteCount(data));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = "cannot create " + vexload::tools::Utf8OfPath(path);
    return false;
  }
  const std::string header = NpyHeader(dtype, rows, columns);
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

}  // namespace vexinfo
