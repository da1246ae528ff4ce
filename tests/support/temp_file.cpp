#include "tests/support/temp_file.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vexload::testing {

std::filesystem::path UnusedTempPath(const std::string& extension) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (;;) {
    const std::string name = "vexload-test-" + std::to_string(seed()) + "-" + std::to_string(counter++) + extension;
    std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    if (!std::filesystem::exists(candidate)) return candidate;
  }
}

TempFile::TempFile(const Bytes& contents, const std::string& extension) : path(UnusedTempPath(extension)) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace vexload::testing
