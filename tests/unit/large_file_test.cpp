// Files whose data block holds more than 4 GiB: every offset and size on the
// way from the header to the attribute block must be 64-bit, and so must the
// deflate reader's count of output (zlib counts in uLong, 32 bits on Windows).
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#endif

#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;

constexpr std::uint64_t kSizeX = 65536;
constexpr std::uint64_t kSizeY = 65537;
constexpr std::uint64_t kDataBytes = kSizeX * kSizeY;  // 4 GiB and one column
constexpr std::uint64_t kDataStart = 256;
constexpr std::uint64_t kFourGibibytes = std::uint64_t{1} << 32;

struct KnownSample {
  std::uint64_t index;
  std::uint8_t value;
};

constexpr KnownSample kKnownSamples[] = {
    {0, 11},
    {(std::uint64_t{1} << 31) + 3, 22},
    {kFourGibibytes - 1, 33},  // the last byte below 4 GiB
    {kFourGibibytes, 44},      // the first byte of the last column
    {kDataBytes - 1, 55},
};

// Bytes of memory the system can still hand out; 0 when unknown.
std::uint64_t AvailableMemoryBytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
#else
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
#endif
}

bool EnoughMemoryForTheArray() { return AvailableMemoryBytes() >= kDataBytes + (std::uint64_t{1} << 30); }

struct RemovedWithScope {
  std::filesystem::path path;
  ~RemovedWithScope() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// An empty file that the file system keeps sparse where it can: on Windows a
// file must be marked sparse before its holes are left unwritten.
void CreateSparseFile(const std::filesystem::path& path) {
#ifdef _WIN32
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(file);
#else
  std::ofstream created(path, std::ios::binary);
#endif
}

// Bytes the file takes on disk. Windows reports a sparse file's through
// GetCompressedFileSize, Wine only through the allocation size of the handle.
std::uint64_t AllocatedBytes(const std::filesystem::path& path) {
#ifdef _WIN32
  DWORD high = 0;
  const DWORD low = GetCompressedFileSizeW(path.c_str(), &high);
  std::uint64_t allocated =
      low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR ? UINT64_MAX : (std::uint64_t{high} << 32) | low;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
      allocated = std::min(allocated, static_cast<std::uint64_t>(standard.AllocationSize.QuadPart));
    }
    CloseHandle(file);
  }
  return allocated;
#else
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
#endif
}

void WriteAt(std::fstream& out, std::uint64_t offset, const Bytes& bytes) {
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A free-text attribute record of "after data" and its NUL.
Bytes AttributesAfterData() {
  constexpr char kText[] = "after data";
  Bytes record;
  testing::AppendInt32(record, 6);
  testing::AppendInt32(record, sizeof kText);
  testing::Append(record, Bytes(std::begin(kText), std::end(kText)));
  return record;
}

TEST(LargeFile, RawBlockBeyondFourGibibytesIsReadWholeAndTheAttributesAfterIt) {
  if (!EnoughMemoryForTheArray()) GTEST_SKIP() << "needs about 5 GiB of free memory for the array";
  RemovedWithScope file{testing::UnusedTempPath()};
  CreateSparseFile(file.path);
  {
    std::fstream out(file.path, std::ios::in | std::ios::out | std::ios::binary);
    testing::BufferHeaderFields fields;
    fields.bufferFormat = -2;  // uint8
    fields.sizeX = kSizeX;
    fields.sizeY = kSizeY;
    WriteAt(out, 0, testing::EncodeBufferHeader(fields));
    for (const KnownSample& sample : kKnownSamples) WriteAt(out, kDataStart + sample.index, Bytes{sample.value});
    WriteAt(out, kDataStart + kDataBytes, AttributesAfterData());
    ASSERT_TRUE(out.good()) << "cannot write the sparse file";
  }
  if (AllocatedBytes(file.path) > (std::uint64_t{64} << 20)) {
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

// Deflate bits, least significant first; Huffman codes go in from their
// first bit on.
struct BitWriter {
  Bytes bytes;
  std::uint64_t pending = 0;
  unsigned pendingBits = 0;

  void Put(std::uint32_t value, unsigned bitCount) {
    pending |= std::uint64_t{value} << pendingBits;
    pendingBits += bitCount;
    while (pendingBits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(pending));
      pending >>= 8;
      pendingBits -= 8;
    }
  }
  void PutCode(std::uint32_t code, unsigned bitCount) {
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < bitCount; ++i) reversed |= ((code >> i) & 1u) << (bitCount - 1 - i);
    Put(reversed, bitCount);
  }
  // A literal byte in the fixed Huffman code.
  void PutLiteral(std::uint8_t value) {
    if (value < 144) {
      PutCode(0x30u + value, 8);
    } else {
      PutCode(0x190u + (value - 144u), 9);
    }
  }
  void Flush() {
    if (pendingBits > 0) Put(0, 8 - pendingBits);
  }
};

std::uint32_t AdlerOfRun(std::uint8_t value, std::uint64_t count) {
  constexpr std::uint64_t kBase = 65521;
  // Over a run of one value: a = 1 + n*v, b = n + v*n*(n+1)/2, both mod kBase.
  const std::uint64_t n = count % kBase;
  const std::uint64_t halfProduct =
      count % 2 == 0 ? (count / 2 % kBase) * ((count + 1) % kBase) : (count % kBase) * ((count + 1) / 2 % kBase);
  const std::uint64_t a = (1 + n * value) % kBase;
  const std::uint64_t b = (n + value * (halfProduct % kBase)) % kBase;
  return static_cast<std::uint32_t>(b << 16 | a);
}

// A zlib stream of `runBytes` copies of `runValue` and then the tail: one
// fixed-code block of a literal and copies of 258 bytes at distance 1, so
// 4 GiB of output take 26 MB of stream and no compressor time.
Bytes RunThenTailZlibStream(std::uint8_t runValue, std::uint64_t runBytes, const Bytes& tail) {
  BitWriter bits;
  bits.bytes = {0x78, 0x01};
  bits.Put(1, 1);  // the final block
  bits.Put(1, 2);  // fixed Huffman codes
  bits.PutLiteral(runValue);
  std::uint64_t left = runBytes - 1;
  for (; left >= 258; left -= 258) {
    bits.PutCode(0xC5, 8);  // length 258 (symbol 285)
    bits.PutCode(0, 5);     // distance 1
  }
  for (; left > 0; --left) bits.PutLiteral(runValue);
  for (const std::uint8_t byte : tail) bits.PutLiteral(byte);
  bits.PutCode(0, 7);  // end of block
  bits.Flush();
  const std::uint32_t adler =
      static_cast<std::uint32_t>(adler32(AdlerOfRun(runValue, runBytes), tail.data(), static_cast<uInt>(tail.size())));
  for (int shift = 24; shift >= 0; shift -= 8) bits.bytes.push_back(static_cast<std::uint8_t>(adler >> shift));
  return std::move(bits.bytes);
}

TEST(LargeFile, DeflateStreamOfMoreThanFourGibibytesOfOutputInflatesWhole) {
  if (!EnoughMemoryForTheArray()) GTEST_SKIP() << "needs about 5 GiB of free memory for the array";
  constexpr std::uint8_t kRunValue = 0x5A;
  Bytes tail;
  for (int i = 0; i < 300; ++i) tail.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  const std::uint64_t runBytes = kDataBytes - tail.size();
  const Bytes stream = RunThenTailZlibStream(kRunValue, runBytes, tail);

  testing::BufferHeaderFields fields;
  fields.packType = 2;
  fields.bufferFormat = -2;  // uint8
  fields.sizeX = kSizeX;
  fields.sizeY = kSizeY;
  Bytes length;
  testing::AppendInt32(length, static_cast<std::int64_t>(stream.size()));
  const testing::TempFile file(
      testing::Concat({testing::EncodeBufferHeader(fields), length, stream, AttributesAfterData()}));

  host::MemoryHost host;
  const host::CallOutcome outcome = testing::LoadPath(host, file.Path());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  const host::mxArray* data = host::GetField(outcome.result, "Data");
  ASSERT_EQ(host::ClassOf(data), host::mxUINT8_CLASS);
  ASSERT_EQ(host::mxGetM(data), kSizeX);
  ASSERT_EQ(host::mxGetN(data), kSizeY);
  const auto* elements = static_cast<const std::uint8_t*>(host::mxGetData(data));
  for (const std::uint64_t index : {std::uint64_t{0}, kFourGibibytes - 1, kFourGibibytes, runBytes - 1}) {
    EXPECT_EQ(elements[index], kRunValue) << index;
  }
  for (std::size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(elements[runBytes + i], tail[i]) << i;
  EXPECT_EQ(testing::TextOf(outcome.result, "Attributes"), "after data\n");
  host::mxDestroyArray(outcome.result);
}

}  // namespace
}  // namespace vexload
