#include "load/load_file.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::BufferHeaderFields;
using testing::Bytes;
using testing::SampleClass;
using testing::TempFile;

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

BufferHeaderFields Uint16Shape(std::int64_t x, std::int64_t y, std::int32_t packType) {
  BufferHeaderFields fields;
  fields.bufferFormat = -4;
  fields.sizeX = x;
  fields.sizeY = y;
  fields.packType = packType;
  return fields;
}

// The array's bytes after LoadFile into host memory that holds fill bytes
// before the load, as an allocator that does not zero may hand it out.
Bytes LoadedBytes(const Bytes& file, std::uint8_t fill, HugePageAdvice advice) {
  TempFile temp(file);
  Bytes array;
  const auto makeView = [&array, fill](const DataView& plan) -> std::optional<DataView> {
    array.assign(plan.rows * plan.columns * ElementSize(plan.kind), fill);
    return DataView{array.data(), plan.rows, plan.columns, plan.kind};
  };
  FileDescription description;
  EXPECT_EQ(LoadFile(temp.Path().c_str(), makeView, description, testing::Context(), advice), ErrorCode::kSuccess);
  return array;
}

// A deflate stream shorter than the array leaves the rest of it zero, whether
// the host zeroed the array or not.
TEST(LoadFile, ArrayThatTheHostLeftUninitializedHoldsZerosWhereTheReaderWroteNone) {
  const Bytes samples = testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4});
  const Bytes file =
      testing::Concat({testing::EncodeBufferHeader(Uint16Shape(4, 2, 2)), testing::EncodeZlibBlock(samples)});
  const Bytes expected = testing::Concat({samples, Bytes(8, 0)});
  for (const HugePageAdvice advice : {HugePageAdvice::kAdvise, HugePageAdvice::kNone}) {
    EXPECT_EQ(LoadedBytes(file, 0, advice), expected);
    EXPECT_EQ(LoadedBytes(file, 0xA5, advice), expected);
  }
}

// Several huge pages of fresh memory, loaded with and without the advice.
TEST(LoadFile, HugePageAdviceChangesNoLoadedByte) {
  constexpr std::int64_t kWidth = 2048, kHeight = 1536;  // 6 MiB of uint16
  std::vector<double> samples(kWidth * kHeight);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>((i * 2654435761u) & 0xFFFF);
  const Bytes raw = testing::EncodeRawSamples(SampleClass::kUint16, samples);
  TempFile temp(testing::Concat({testing::EncodeBufferHeader(Uint16Shape(kWidth, kHeight, 0)), raw}));
  for (const HugePageAdvice advice : {HugePageAdvice::kAdvise, HugePageAdvice::kNone}) {
    std::unique_ptr<void, FreeDeleter> memory;
    const auto makeView = [&memory](const DataView& plan) -> std::optional<DataView> {
      memory.reset(std::calloc(plan.rows * plan.columns, ElementSize(plan.kind)));
      return DataView{memory.get(), plan.rows, plan.columns, plan.kind};
    };
    FileDescription description;
    ASSERT_EQ(LoadFile(temp.Path().c_str(), makeView, description, testing::Context(), advice), ErrorCode::kSuccess);
    EXPECT_EQ(std::memcmp(memory.get(), raw.data(), raw.size()), 0);
  }
}

// Through the whole call, with host memory that holds other bytes before the
// load: a load gives the file's samples and zeros only where its block ends
// early, never a byte the memory held.
TEST(LoadFile, EveryElementOfAnUninitializedHostArrayIsWritten) {
  const std::vector<double> samples = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes raw = testing::EncodeRawSamples(SampleClass::kUint16, samples);
  struct Case {
    const char* name;
    Bytes file;
    std::vector<double> elements;
  };
  const Case cases[] = {
      {"raw", testing::Concat({testing::EncodeBufferHeader(Uint16Shape(4, 2, 0)), raw}), samples},
      {"a deflate stream of half the samples",
       testing::Concat({testing::EncodeBufferHeader(Uint16Shape(4, 2, 2)),
                        testing::EncodeZlibBlock(testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4}))}),
       {1, 2, 3, 4, 0, 0, 0, 0}},
      {"8-bit packed without its last fill byte",
       testing::Concat({testing::EncodeBufferHeader(Uint16Shape(3, 2, 6)), Bytes{1, 2, 3, 0xEE, 4, 5, 6}}),
       {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile temp(c.file);
    host::MemoryHost host;
    host.uninitializedFill = 0xA5;
    const host::CallOutcome call = testing::LoadPath(host, temp.Path());
    ASSERT_NE(call.result, nullptr) << call.errorIdentifier;
    EXPECT_EQ(testing::ElementsOf(host::GetField(call.result, "Data")), c.elements);
    host::mxDestroyArray(call.result);
  }
}

#ifdef __linux__
// Bytes of [address, address + bytes) in memory, by the pages mincore reports.
std::size_t ResidentBytes(void* address, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((bytes + page - 1) / page);
  if (mincore(address, bytes, pages.data()) != 0) return bytes;
  std::size_t resident = 0;
  for (const unsigned char state : pages) resident += (state & 1) != 0 ? page : 0;
  return resident;
}

// A damaged deflate file that claims 64 MiB and decodes 256 KiB before its
// junk: the failed load has touched the array no further than its stream
// decoded, not all of it with zeros first.
TEST(LoadFile, AFailedLoadTouchesNoMoreOfTheArrayThanItsBlockDecoded) {
  constexpr std::int64_t kWidth = 8192, kHeight = 4096;
  constexpr std::size_t kArrayBytes = kWidth * kHeight * 2;
  std::vector<double> samples(128 * 1024);
  std::uint32_t seed = 5;
  for (double& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = seed >> 16;
  }
  testing::ZlibBlockOptions options;
  options.truncatedBytes = 1024;
  Bytes block = testing::EncodeZlibBlock(testing::EncodeRawSamples(SampleClass::kUint16, samples), options);
  const Bytes junk(64 * 1024, 0xFF);
  const std::uint32_t length = static_cast<std::uint32_t>(block.size() - 4 + junk.size());
  testing::PutInt32(block, 0, length);
  TempFile temp(testing::Concat({testing::EncodeBufferHeader(Uint16Shape(kWidth, kHeight, 2)), block, junk}));

  void* memory = mmap(nullptr, kArrayBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const auto makeView = [memory](const DataView& plan) -> std::optional<DataView> {
    return DataView{memory, plan.rows, plan.columns, plan.kind};
  };
  FileDescription description;
  EXPECT_EQ(LoadFile(temp.Path().c_str(), makeView, description, testing::Context(), HugePageAdvice::kNone),
            ErrorCode::kInvalidData);
  // 256 KiB decoded; the bound leaves room for pages the kernel adds.
  EXPECT_LT(ResidentBytes(memory, kArrayBytes), std::size_t{8} << 20);
  munmap(memory, kArrayBytes);
}
#endif

}  // namespace
}  // namespace vexload
