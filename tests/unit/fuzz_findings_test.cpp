// Every input the differential fuzzers of the inflater and of the byte-delta
// code on threads once failed on, replayed: fuzz/inflate_own_regressions/ and
// fuzz/byte_delta_parallel_regressions/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/byte_delta_parallel_check.h"
#include "tests/support/inflate_differential.h"

namespace vexload {
namespace {

std::vector<std::filesystem::path> FindingsIn(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path directory = std::filesystem::path(VEXLOAD_FUZZ_FINDINGS_DIR) / folder;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
  }
  return files;
}

testing::Bytes Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return testing::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzFindingsTest, InflaterAgreesWithZlibOnEveryEarlierFinding) {
  for (const std::filesystem::path& path : FindingsIn("inflate_own_regressions")) {
    const testing::Bytes input = Contents(path);
    testing::InflateObservations seen;
    EXPECT_EQ(testing::CheckInflaterAgainstZlib(testing::InflateCaseOf(input.data(), input.size()), seen), "")
        << path.filename();
  }
}

TEST(FuzzFindingsTest, ByteDeltaThreadsAgreeWithOneThreadOnEveryEarlierFinding) {
  for (const std::filesystem::path& path : FindingsIn("byte_delta_parallel_regressions")) {
    const testing::Bytes input = Contents(path);
    EXPECT_EQ(testing::CheckByteDeltaThreadsInput(input.data(), input.size()), "") << path.filename();
  }
}

}  // namespace
}  // namespace vexload
