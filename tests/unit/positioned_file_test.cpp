// Reads at an offset: the bytes there, fewer only at the end of the file, and
// the stream's own position and buffer untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/byte_source.h"
#include "core/input_stream.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

TEST(PositionedFileTest, ReadsTheBytesAtTheOffsetAndLeavesTheStreamWhereItWas) {
  testing::Bytes contents(100000);
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 131 + i / 256);
  const testing::TempFile file(contents);
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  std::uint8_t first[10];
  ASSERT_EQ(ReadBytes(stream, first, sizeof first, {}), sizeof first);
  const PositionedFile positioned = PositionedFileOf(stream.descriptor);
  const ByteSource source = PositionedSource(positioned, stream.size);
  const struct {
    std::uint64_t offset;
    std::size_t count;
    std::size_t expected;
  } reads[] = {{0, 10, 10},    {5, 70000, 70000}, {99990, 10, 10}, {99990, 100, 10},
               {100000, 5, 0}, {1u << 30, 5, 0},  {0, 0, 0}};
  for (const auto& read : reads) {
    SCOPED_TRACE(std::to_string(read.offset) + " + " + std::to_string(read.count));
    std::vector<std::uint8_t> bytes(read.count + 1, 0xAB);
    Outcome outcome;
    ASSERT_EQ(ReadSource(source, read.offset, bytes.data(), read.count, StopCheck{}, outcome), read.expected);
    EXPECT_EQ(outcome, ErrorCode::kSuccess);
    for (std::size_t i = 0; i < read.expected; ++i) ASSERT_EQ(bytes[i], contents[read.offset + i]) << i;
    EXPECT_EQ(bytes[read.expected], 0xAB);
  }
  // The stream goes on after its first ten bytes.
  std::uint8_t next[5];
  ASSERT_EQ(ReadBytes(stream, next, sizeof next, {}), sizeof next);
  for (std::size_t i = 0; i < sizeof next; ++i) EXPECT_EQ(next[i], contents[10 + i]);
  EXPECT_EQ(stream.position, 15u);
}

}  // namespace
}  // namespace vexload
