// Reads at an offset: the bytes there, fewer only at the end of the file, and
// the stream's own position and buffer untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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

// Threads reading at once through one file (on Windows its handle for
// overlapped reads, each read waiting for its own event) each get the bytes
// at their own offsets, and the file's end where it ends.
TEST(PositionedFileTest, ThreadsReadingAtOnceEachGetTheBytesAtTheirOffsets) {
  testing::Bytes contents(3 << 20);
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  const testing::TempFile file(contents);
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  const PositionedFile positioned = PositionedFileOf(stream.descriptor);
  const ByteSource source = PositionedSource(positioned, stream.size);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::uint8_t> bytes(300000);
      for (std::uint64_t round = 0; round < 40; ++round) {
        const std::uint64_t offset = (round * 7919 + t * 391939) * 13 % (contents.size() + 1000);
        const std::size_t count = static_cast<std::size_t>(1 + (round * 104729 + t) % bytes.size());
        const std::size_t expected =
            offset >= contents.size() ? 0 : std::min<std::size_t>(count, contents.size() - offset);
        Outcome outcome;
        if (ReadSource(source, offset, bytes.data(), count, StopCheck{}, outcome) != expected || !outcome.Succeeded()) {
          ++wrong;
          continue;
        }
        for (std::size_t i = 0; i < expected; ++i) {
          if (bytes[i] != contents[offset + i]) {
            ++wrong;
            break;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

#ifdef _WIN32
// The handle for overlapped reads goes with its record: once the record and
// the stream are closed, the file is open nowhere, and a program may have it
// to itself.
TEST(PositionedFileTest, NoHandleOutlivesTheRecordAndTheStream) {
  const testing::TempFile file(testing::Bytes(1000, 1));
  {
    InputStream stream;
    ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
    PositionedFile positioned = PositionedFileOf(stream.descriptor);
    EXPECT_NE(positioned.overlapped, nullptr);
    PositionedFile moved = std::move(positioned);
    positioned = PositionedFileOf(stream.descriptor);
  }
  const HANDLE alone = CreateFileA(file.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "the file is still open somewhere: error " << GetLastError();
  if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
}
#endif

}  // namespace
}  // namespace vexload
