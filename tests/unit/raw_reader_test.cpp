#include <gtest/gtest.h>

#include <cstring>

#include "readers/data_block.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::MakeArray;
using testing::SampleClass;
using testing::ViewOf;

struct RawCase {
  host::mxClassID classId;
  SampleClass sampleClass;
  std::vector<double> samples;
};

TEST(RawReader, FillsColumnsInFileOrderForEveryClass) {
  const RawCase cases[] = {
      {host::mxUINT8_CLASS, SampleClass::kUint8, {0, 1, 127, 128, 255, 7}},
      {host::mxUINT16_CLASS, SampleClass::kUint16, {1, 2, 3, 4, 5, 65535}},
      {host::mxSINGLE_CLASS, SampleClass::kSingle, {1.0, -2.5, 0.1f, 1e30f, -0.0, 3}},
      {host::mxDOUBLE_CLASS, SampleClass::kDouble, {0.1, -1e300, 2, 3, 4, 5}},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.classId);
    host::MemoryHost host;
    const Bytes trailer = {0xAA, 0xBB, 0xCC};
    const Bytes data = testing::EncodeRawSamples(c.sampleClass, c.samples);
    testing::TempFile file(testing::Concat({data, trailer}));
    InputStream stream;
    ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
    host::OwnedArray array = MakeArray(c.classId, 3, 2);
    ASSERT_EQ(testing::ReadBlock(stream, Packing::kRaw, ViewOf(array.get())), ErrorCode::kSuccess);
    EXPECT_EQ(std::memcmp(host::mxGetData(array.get()), data.data(), data.size()), 0);
    // The surplus is where the attribute block begins.
    EXPECT_EQ(stream.position, data.size());
    std::uint8_t next = 0;
    ASSERT_EQ(ReadBytes(stream, &next, 1, {}), 1u);
    EXPECT_EQ(next, 0xAA);
  }
}

TEST(RawReader, SingleOneFromItsFourBytes) {
  host::MemoryHost host;
  testing::TempFile file(Bytes{0x00, 0x00, 0x80, 0x3F});
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  host::OwnedArray array = MakeArray(host::mxSINGLE_CLASS, 1, 1);
  ASSERT_EQ(testing::ReadBlock(stream, Packing::kRaw, ViewOf(array.get())), ErrorCode::kSuccess);
  EXPECT_EQ(*static_cast<float*>(host::mxGetData(array.get())), 1.0f);
}

TEST(RawReader, EmptyShapesReadNothing) {
  for (const auto& [rows, columns] : {std::pair{0u, 0u}, std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    host::MemoryHost host;
    testing::TempFile file(Bytes{1, 2, 3});
    InputStream stream;
    ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
    host::OwnedArray array = MakeArray(host::mxUINT16_CLASS, rows, columns);
    EXPECT_EQ(testing::ReadBlock(stream, Packing::kRaw, ViewOf(array.get())), ErrorCode::kSuccess);
    EXPECT_EQ(stream.position, 0u);
  }
}

TEST(RawReader, ShortBlockGivesInvalidData) {
  host::MemoryHost host;
  // Two bytes into the last column of a 3 x 2 uint16 array.
  testing::TempFile file(testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4}));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  host::OwnedArray array = MakeArray(host::mxUINT16_CLASS, 3, 2);
  EXPECT_EQ(testing::ReadBlock(stream, Packing::kRaw, ViewOf(array.get())), ErrorCode::kInvalidData);
}

}  // namespace
}  // namespace vexload
