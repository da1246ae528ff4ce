#include "load/load_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/buffer_header_writer.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::BufferHeaderFields;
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
Bytes LoadedBytes(const Bytes& file, std::uint8_t fill, ArrayPreparation preparation) {
  TempFile temp(file);
  Bytes array;
  const auto makeView = [&array, fill](const DataBlockPlan& plan) -> std::optional<DataView> {
    array.assign(plan.rows * plan.columns * ElementSize(plan.kind), fill);
    return DataView{array.data(), plan.rows, plan.columns, plan.kind};
  };
  FileDescription description;
  EXPECT_EQ(LoadFile(temp.Path().c_str(), makeView, description, preparation), ErrorCode::kSuccess);
  return array;
}

// A deflate stream shorter than the array leaves the rest of it zero, whether
// the host zeroed the array or left that to the load.
TEST(LoadFile, ArrayThatTheHostLeftUninitializedIsZeroedBeforeTheReader) {
  const Bytes samples = testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4});
  const Bytes file = testing::Concat({testing::EncodeBufferHeader(Uint16Shape(4, 2, 2)), testing::EncodeZlibBlock(samples)});
  const Bytes expected = testing::Concat({samples, Bytes(8, 0)});
  EXPECT_EQ(LoadedBytes(file, 0, {ArrayElements::kZeroed}), expected);
  EXPECT_EQ(LoadedBytes(file, 0xA5, {ArrayElements::kUninitialized}), expected);
  for (const HugePageAdvice advice : {HugePageAdvice::kAdvise, HugePageAdvice::kNone}) {
    EXPECT_EQ(LoadedBytes(file, 0xA5, {ArrayElements::kUninitialized, advice}), expected);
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
    const auto makeView = [&memory](const DataBlockPlan& plan) -> std::optional<DataView> {
      memory.reset(std::calloc(plan.rows * plan.columns, ElementSize(plan.kind)));
      return DataView{memory.get(), plan.rows, plan.columns, plan.kind};
    };
    FileDescription description;
    ASSERT_EQ(LoadFile(temp.Path().c_str(), makeView, description, {ArrayElements::kZeroed, advice}),
              ErrorCode::kSuccess);
    EXPECT_EQ(std::memcmp(memory.get(), raw.data(), raw.size()), 0);
  }
}

}  // namespace
}  // namespace vexload
