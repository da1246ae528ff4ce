// A raw data block of more than 4 GiB, in a sparse file: every offset and size
// on the way from the header to the attribute block must be 64-bit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/memory_host.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;

constexpr std::uint64_t kSizeX = 65536;
constexpr std::uint64_t kSizeY = 65537;
constexpr std::uint64_t kDataBytes = kSizeX * kSizeY;  // 4 GiB and one column
constexpr std::uint64_t kDataStart = 256;

struct KnownSample {
  std::uint64_t index;
  std::uint8_t value;
};

constexpr KnownSample kKnownSamples[] = {
    {0, 11},
    {(std::uint64_t{1} << 31) + 3, 22},
    {(std::uint64_t{1} << 32) - 1, 33},  // the last byte below 4 GiB
    {std::uint64_t{1} << 32, 44},        // the first byte of the last column
    {kDataBytes - 1, 55},
};

// Bytes of memory the system can still hand out, from /proc/meminfo; 0 when unknown.
std::uint64_t AvailableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

struct RemovedWithScope {
  std::filesystem::path path;
  ~RemovedWithScope() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

void WriteAt(std::ofstream& out, std::uint64_t offset, const Bytes& bytes) {
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(LargeFile, RawBlockBeyondFourGibibytesIsReadWholeAndTheAttributesAfterIt) {
  if (AvailableMemoryBytes() < kDataBytes + (std::uint64_t{1} << 30)) {
    GTEST_SKIP() << "needs about 5 GiB of free memory for the array";
  }
  RemovedWithScope file{testing::UnusedTempPath()};
  {
    std::ofstream out(file.path, std::ios::binary);
    testing::BufferHeaderFields fields;
    fields.bufferFormat = -2;  // uint8
    fields.sizeX = kSizeX;
    fields.sizeY = kSizeY;
    WriteAt(out, 0, testing::EncodeBufferHeader(fields));
    for (const KnownSample& sample : kKnownSamples) WriteAt(out, kDataStart + sample.index, Bytes{sample.value});
    Bytes record;
    testing::AppendInt32(record, 6);
    testing::AppendInt32(record, 11);
    testing::AppendText(record, std::string("after data", 11));
    WriteAt(out, kDataStart + kDataBytes, record);
    ASSERT_TRUE(out.good()) << "cannot write the sparse file";
  }
  struct stat status {};
  ASSERT_EQ(stat(file.path.c_str(), &status), 0);
  if (static_cast<std::uint64_t>(status.st_blocks) * 512 > (std::uint64_t{64} << 20)) {
    GTEST_SKIP() << "the temporary file system does not keep files sparse";
  }

  host::MemoryHost host;
  const host::CallOutcome outcome = testing::LoadPath(host, file.path.string());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  const host::mxArray* data = host::GetField(outcome.result, "Data");
  ASSERT_EQ(host::ClassOf(data), host::mxUINT8_CLASS);
  ASSERT_EQ(host::mxGetM(data), kSizeX);
  ASSERT_EQ(host::mxGetN(data), kSizeY);
  const auto* elements = static_cast<const std::uint8_t*>(host::mxGetData(data));
  for (const KnownSample& sample : kKnownSamples) EXPECT_EQ(elements[sample.index], sample.value) << sample.index;
  EXPECT_EQ(elements[kDataBytes / 2], 0);
  EXPECT_EQ(testing::NumberOf(outcome.result, "Ny"), static_cast<double>(kSizeY));
  EXPECT_EQ(testing::TextOf(outcome.result, "Attributes"), "after data\n");
  host::mxDestroyArray(outcome.result);
}

}  // namespace
}  // namespace vexload
