// The input stream against a model of its file: sequences of small reads
// (through its buffer), large reads (straight into memory), peeks, skips,
// look-aheads and put-backs give exactly the file's bytes from the position,
// on a measured file and on a pipe whose bytes arrive while it is read.
#include "core/input_stream.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;

enum class Op { kRead, kPeek, kSkip, kAvailable, kPutBack };

struct Step {
  Op op;
  std::size_t count;
};

Bytes Contents() {
  Bytes bytes(300 * 1024);
  std::uint32_t seed = 3;
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// Steps that cross the buffer's edges: small reads that leave part of a
// buffer held, a large read after them, put-backs longer than what the
// buffer holds before its start, peeks and look-aheads of either size.
std::vector<Step> Steps(const Bytes& contents) {
  std::vector<Step> steps = {
      {Op::kRead, 100},        {Op::kRead, 5000},    {Op::kRead, 100},     {Op::kPutBack, 300},
      {Op::kRead, 300},        {Op::kPeek, 20000},   {Op::kRead, 1},       {Op::kPutBack, 1},
      {Op::kAvailable, 70000}, {Op::kRead, 3000},    {Op::kPutBack, 3000}, {Op::kSkip, 4096},
      {Op::kRead, 8},          {Op::kPutBack, 5000}, {Op::kRead, 70000},   {Op::kPeek, 2},
  };
  std::uint32_t seed = 11;
  std::size_t position = 0;
  for (const Step& step : steps) {
    if (step.op == Op::kRead || step.op == Op::kSkip) position += step.count;
    if (step.op == Op::kPutBack) position -= step.count;
  }
  // Then random steps, each within the file, each put-back within what was read.
  while (steps.size() < 400) {
    seed = seed * 1664525u + 1013904223u;
    const std::size_t size = (seed >> 8) % ((seed & 1) != 0 ? 64 : 20000) + 1;
    const Op op = static_cast<Op>((seed >> 28) % 5);
    if (op == Op::kPutBack && size > position) continue;
    if ((op == Op::kRead || op == Op::kSkip) && position + size > contents.size()) break;
    steps.push_back({op, size});
    if (op == Op::kRead || op == Op::kSkip) position += size;
    if (op == Op::kPutBack) position -= size;
  }
  steps.push_back({Op::kRead, contents.size()});  // past the end: the rest, then failed
  return steps;
}

void CheckSteps(InputStream& stream, const Bytes& contents) {
  std::size_t position = 0;
  std::size_t index = 0;
  for (const Step& step : Steps(contents)) {
    SCOPED_TRACE("step " + std::to_string(index++) + " at " + std::to_string(position));
    const std::size_t left = contents.size() - position;
    const auto at = contents.begin() + static_cast<std::ptrdiff_t>(position);
    switch (step.op) {
      case Op::kRead: {
        Bytes read(step.count);
        const std::size_t got = ReadBytes(stream, read.data(), step.count, {});
        ASSERT_EQ(got, std::min(step.count, left));
        ASSERT_TRUE(std::equal(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(got), at));
        EXPECT_EQ(stream.failed, got < step.count);
        position += got;
        break;
      }
      case Op::kPeek: {
        const unsigned char* bytes = nullptr;
        const std::size_t got = PeekBytes(stream, step.count, &bytes, {});
        ASSERT_EQ(got, std::min(step.count, left));
        ASSERT_TRUE(std::equal(bytes, bytes + got, at));
        break;
      }
      case Op::kSkip:
        SkipBytes(stream, step.count, {});
        position += step.count;
        break;
      case Op::kAvailable: ASSERT_EQ(BytesAvailable(stream, step.count, {}), std::min(step.count, left)); break;
      case Op::kPutBack:
        PutBack(stream, &*(at - static_cast<std::ptrdiff_t>(step.count)), step.count);
        position -= step.count;
        break;
    }
    ASSERT_EQ(stream.position, position);
  }
  EXPECT_EQ(position, contents.size());
  EXPECT_EQ(stream.fault, ErrorCode::kSuccess);
}

TEST(InputStream, EveryStepGivesTheFilesBytesFromThePosition) {
  const Bytes contents = Contents();
  const testing::TempFile file(contents);
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  ASSERT_EQ(stream.size, contents.size());
  CheckSteps(stream, contents);
}

#ifdef __linux__
TEST(InputStream, EveryStepOnAPipeGivesTheBytesAsTheyArrive) {
  const Bytes contents = Contents();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Far more than a pipe holds: the writer waits for the reads.
  std::thread writer([&contents, writeEnd = ends[1]] {
    sigset_t pipeSignal;  // a reader that stops early is EPIPE, not the end of the tests
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::size_t written = 0;
    while (written < contents.size()) {
      const ssize_t count =
          write(writeEnd, contents.data() + written, std::min<std::size_t>(contents.size() - written, 1000));
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    close(writeEnd);
  });
  {
    InputStream stream;
    ASSERT_TRUE(OpenInputStream(stream, ("/proc/self/fd/" + std::to_string(ends[0])).c_str()).Succeeded());
    EXPECT_EQ(stream.size, kUnknownSize);
    CheckSteps(stream, contents);
  }
  close(ends[0]);
  writer.join();
}
#endif

}  // namespace
}  // namespace vexload
