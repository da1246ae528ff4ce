// A file in the system's temporary directory that is removed with its owner.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/bytes.h"

namespace vexload::testing {

struct TempFile {
  std::filesystem::path path;

  explicit TempFile(const Bytes& contents, const std::string& extension = ".img");
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  std::string Path() const { return path.string(); }
};

// A path in the temporary directory that no file holds.
std::filesystem::path UnusedTempPath(const std::string& extension = ".img");

}  // namespace vexload::testing
