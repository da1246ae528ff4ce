// Signals and stops. A read that a signal interrupts is resumed, so a writer
// that stalls while the loading thread takes a signal never shortens a load.
// A load that the host asks to stop ends soon, wherever it waits or decodes,
// with the host's interrupt and nothing left open or alive.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/attribute_writer.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"
#include "vexload/vexload.h"

namespace vexload {
namespace {

using testing::BufferHeaderFields;
using testing::Bytes;
using testing::Concat;
using testing::EncodeBufferHeader;
using Clock = std::chrono::steady_clock;

// Says stop once it has been asked stopAt times; counts every question.
struct CountingStop {
  int calls = 0;
  int stopAt = INT_MAX;
};

bool AskCountingStop(void* context) {
  auto& stop = *static_cast<CountingStop*>(context);
  return ++stop.calls >= stop.stopAt;
}

// Pseudo-random samples of `bits` bits.
std::vector<double> Noise(std::size_t count, std::uint32_t seed, int bits = 12) {
  std::vector<double> samples(count);
  for (double& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = seed >> (32 - bits);
  }
  return samples;
}

std::vector<std::uint16_t> AsUint16(const std::vector<double>& samples) {
  return std::vector<std::uint16_t>(samples.begin(), samples.end());
}

// A large file of each packing, and one whose attribute block holds a long
// array: each decode in pieces long enough to be asked many times.
struct LongLoad {
  const char* name;
  Bytes contents;
};

std::vector<LongLoad> LongLoads() {
  constexpr std::int64_t kWidth = 1024, kHeight = 4096;  // 8 MiB of uint16
  const std::vector<double> samples = Noise(kWidth * kHeight, 7);
  const std::vector<std::uint16_t> words = AsUint16(samples);
  const Bytes raw = testing::EncodeRawSamples(testing::SampleClass::kUint16, samples);
  const auto header = [&](std::int32_t packType, std::int32_t format) {
    BufferHeaderFields fields;
    fields.packType = packType;
    fields.bufferFormat = format;
    fields.sizeX = kWidth;
    fields.sizeY = kHeight;
    return EncodeBufferHeader(fields);
  };
  std::vector<float> floats(1 << 20);
  for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(i) * 0.5f;
  BufferHeaderFields tiny;
  tiny.bufferFormat = -4;
  tiny.sizeX = 2;
  tiny.sizeY = 1;
  return {
      {"raw", Concat({header(0, -4), raw})},
      {"byte-delta", Concat({header(1, -4), testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(words))})},
      {"8-bit packed into single",
       Concat({header(6, -3), testing::EncodePacked8(AsUint16(Noise(kWidth * kHeight, 9, 8)), kWidth)})},
      {"12-bit packed", Concat({header(3, -4), testing::EncodePacked12(words, kWidth)})},
      {"deflate", Concat({header(2, -4), testing::EncodeZlibBlock(raw)})},
      {"an array attribute of 2^20 floats",
       Concat({EncodeBufferHeader(tiny), testing::EncodeRawSamples(testing::SampleClass::kUint16, {1, 2}),
               testing::FloatArrayRecord("long", floats), testing::EndRecord()})},
  };
}

// Every load asks whether to stop many times, not only before and after its
// long parts; a stop at any of those questions ends it with the interrupt,
// never with a result, and releases every array.
// On one thread, where the questions come in the same order on every load;
// a load on several threads is stopped in the tests of the threaded loads.
TEST(StoppedLoads, EveryDecodeIsAskedBetweenItsPiecesAndAStopAnywhereEndsIt) {
  const testing::LoadThreadsForTest oneThread(1);
  for (const LongLoad& load : LongLoads()) {
    SCOPED_TRACE(load.name);
    const testing::TempFile file(load.contents);
    host::MemoryHost host;
    CountingStop counting;
    host.interruptCheck = StopCheck{AskCountingStop, &counting};
    const host::CallOutcome whole = testing::LoadPath(host, file.Path());
    ASSERT_NE(whole.result, nullptr) << whole.errorIdentifier;
    host::mxDestroyArray(whole.result);
    const int questions = counting.calls;
    EXPECT_GE(questions, 3);
    for (const int stopAt : {1, 2, questions / 2, questions}) {
      SCOPED_TRACE(stopAt);
      CountingStop stopping;
      stopping.stopAt = stopAt;
      host.interruptCheck = StopCheck{AskCountingStop, &stopping};
      const host::CallOutcome call = testing::LoadPath(host, file.Path());
      EXPECT_TRUE(call.interruptRaised);
      EXPECT_FALSE(call.errorRaised);
      EXPECT_EQ(call.result, nullptr);
      EXPECT_EQ(stopping.calls, stopAt);
      EXPECT_EQ(host::LiveArrayCount(host), 0u);
    }
  }
}

// A stop asked for after the load's last question, while the host's result
// is made, is the interrupt, not a result: in Octave the copy of a MEX
// file's result that follows cannot be stopped.
TEST(StoppedLoads, StopAfterTheLoadsLastQuestionIsTakenBeforeTheResultGoesToTheHost) {
  const testing::LoadThreadsForTest oneThread(1);
  const std::vector<LongLoad> loads = LongLoads();
  const LongLoad& load = loads.front();
  const testing::TempFile file(load.contents);
  // The questions of the load alone.
  CountingStop counting;
  FileDescription description;
  // Memory placed as the host's arrays are, so that the reads fall alike.
  OwnedDataMemory elements;
  const auto makeView = [&elements](const DataView& shape) -> std::optional<DataView> {
    elements.reset(AllocateDataMemory(ElementCount(shape), ElementSize(shape.kind), DataMemoryFill::kUninitialized));
    DataView view = shape;
    view.elements = elements.get();
    return view;
  };
  ReadContext context;
  context.stop = StopCheck{AskCountingStop, &counting};
  context.threads = 1;
  ASSERT_EQ(LoadFile(file.Path().c_str(), makeView, description, context), ErrorCode::kSuccess);
  host::MemoryHost host;
  CountingStop late;
  late.stopAt = counting.calls + 1;
  host.interruptCheck = StopCheck{AskCountingStop, &late};
  const host::CallOutcome call = testing::LoadPath(host, file.Path());
  EXPECT_TRUE(call.interruptRaised);
  EXPECT_EQ(call.result, nullptr);
  EXPECT_EQ(late.calls, counting.calls + 1);
}

#ifndef _WIN32

// The record of a call as text, or the error's identifier.
std::string OutcomeText(host::MemoryHost& host, const std::string& path) {
  const host::CallOutcome call = testing::LoadPath(host, path);
  if (call.interruptRaised) return "interrupted";
  if (call.result == nullptr) return "error " + call.errorIdentifier;
  const std::string text = testing::RecordText(call.result);
  host::mxDestroyArray(call.result);
  return text;
}

// A do-nothing handler installed without SA_RESTART, as timers, GUIs and
// interpreters install theirs: every system call it interrupts fails with
// EINTR.
extern "C" void IgnoreSignal(int) {}

struct ScopedSignalHandler {
  int signal;
  struct sigaction previous {};
  explicit ScopedSignalHandler(int number) : signal(number) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, &previous);
  }
  ~ScopedSignalHandler() { sigaction(signal, &previous, nullptr); }
};

struct Fifo {
  std::filesystem::path path = testing::UnusedTempPath(".fifo");
  Fifo() { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); }
  ~Fifo() { std::filesystem::remove(path); }

  // Whether any reader holds the FIFO open: opening it to write without
  // waiting fails with ENXIO when none does.
  bool HasReader() const {
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (descriptor < 0) return errno != ENXIO;
    close(descriptor);
    return true;
  }
};

// A writer whose reader went gets EPIPE instead of ending the process.
void BlockPipeSignalOfThisThread() {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

bool WriteAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// A writer that sends the first `split` bytes, stalls, and sends the rest;
// during the stall the loading thread takes the signal a few times.
void SendWithStall(const std::string& path, const Bytes& contents, std::size_t split, pthread_t loader) {
  BlockPipeSignalOfThisThread();
  const int descriptor = open(path.c_str(), O_WRONLY);
  if (descriptor < 0) return;
  WriteAll(descriptor, contents.data(), split);
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(loader, SIGUSR1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  WriteAll(descriptor, contents.data() + split, contents.size() - split);
  close(descriptor);
}

// The split points of a seed: inside the header, inside the data block, in
// the first attribute record's head and inside a later value (for a seed
// without the usual attribute block: a few bytes before its end).
std::vector<std::size_t> SplitPoints(const Bytes& contents) {
  const Bytes block = seeds::EncodeSeedAttributeBlock();
  const bool usualBlock =
      contents.size() >= 256 + block.size() &&
      std::equal(block.begin(), block.end(), contents.end() - static_cast<std::ptrdiff_t>(block.size()));
  if (!usualBlock) return {std::min<std::size_t>(100, contents.size() / 2), contents.size() - 3};
  const std::size_t attributes = contents.size() - block.size();
  return {100, (256 + attributes) / 2, attributes + 5, (attributes + contents.size()) / 2};
}

// Before reads were resumed, an interrupted read ended the file: a header
// error, or a success without attributes or with the scales lost.
TEST(InterruptedReads, ASignalWhileTheWriterStallsLosesNoByteAtAnySplit) {
  const ScopedSignalHandler handler(SIGUSR1);
  for (const seeds::SeedFile& seed : seeds::MakeSeedFiles()) {
    const testing::TempFile file(seed.contents);
    host::MemoryHost host;
    const std::string fromFile = OutcomeText(host, file.Path());
    for (const std::size_t split : SplitPoints(seed.contents)) {
      SCOPED_TRACE(seed.name + ", split at byte " + std::to_string(split));
      const Fifo fifo;
      std::thread writer(SendWithStall, fifo.path.string(), seed.contents, split, pthread_self());
      const std::string fromFifo = OutcomeText(host, fifo.path.string());
      writer.join();
      EXPECT_EQ(fromFifo, fromFile);
    }
  }
}

// The stop flag is set by another thread, as a signal handler would set it.
bool FlagIsSet(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }

struct StoppedWait {
  bool interrupted = false;
  bool errorRaised = false;
  bool resultReturned = false;
  std::size_t arraysAlive = 0;
  double secondsAfterStop = 0;
};

// Loads the path with a stop that comes after a while, and how the call ended.
StoppedWait LoadAndStopAfterAWhile(const std::string& path) {
  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> stoppedAt{0};
  host::MemoryHost host;
  host.interruptCheck = StopCheck{FlagIsSet, &stop};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stoppedAt = Clock::now().time_since_epoch().count();
    stop = true;
  });
  const host::CallOutcome call = testing::LoadPath(host, path);
  const Clock::time_point returned = Clock::now();
  stopper.join();
  StoppedWait wait{call.interruptRaised, call.errorRaised, call.result != nullptr, host::LiveArrayCount(host)};
  wait.secondsAfterStop =
      std::chrono::duration<double>(returned - Clock::time_point(Clock::duration(stoppedAt.load()))).count();
  if (call.result != nullptr) host::mxDestroyArray(call.result);
  return wait;
}

Bytes SmallRawFile() {
  BufferHeaderFields fields;
  fields.bufferFormat = -4;
  fields.sizeX = 4;
  fields.sizeY = 2;
  return Concat(
      {EncodeBufferHeader(fields), testing::EncodeRawSamples(testing::SampleClass::kUint16, {1, 2, 3, 4, 5, 6, 7, 8})});
}

// Sends the bytes, then pseudo-random bytes, an attribute block without end,
// until the reader goes.
void SendEndlessAttributes(const std::string& path, const Bytes& start) {
  BlockPipeSignalOfThisThread();
  const int descriptor = open(path.c_str(), O_WRONLY);
  if (descriptor < 0) return;
  bool open = WriteAll(descriptor, start.data(), start.size());
  std::vector<std::uint8_t> noise(1 << 16);
  std::uint32_t seed = 1;
  while (open) {
    for (std::uint8_t& byte : noise) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(seed >> 24);
    }
    open = WriteAll(descriptor, noise.data(), noise.size());
  }
  close(descriptor);
}

// A FIFO without a writer waits, as it always did, but a stop ends the wait;
// so does it a writer that stalls and an attribute block without end. The
// FIFO is closed by the time the call returns.
TEST(StoppedLoads, AStopEndsEveryWaitAndEveryEndlessBlockAndClosesTheFile) {
  enum class Writer { kNone, kStalled, kEndless };
  struct Case {
    const char* name;
    Writer writer;
  };
  const Case cases[] = {
      {"a FIFO that no writer opens", Writer::kNone},
      {"a writer that sent 100 header bytes and stalls", Writer::kStalled},
      {"a valid file followed by endless attribute bytes", Writer::kEndless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fifo fifo;
    std::atomic<bool> released{false};
    std::thread writer;
    if (c.writer == Writer::kStalled) {
      writer = std::thread([&] {
        const int descriptor = open(fifo.path.c_str(), O_WRONLY);
        if (descriptor < 0) return;
        WriteAll(descriptor, SmallRawFile().data(), 100);
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(descriptor);
      });
    } else if (c.writer == Writer::kEndless) {
      writer = std::thread(SendEndlessAttributes, fifo.path.string(), SmallRawFile());
    }
    const StoppedWait wait = LoadAndStopAfterAWhile(fifo.path.string());
    EXPECT_TRUE(wait.interrupted);
    EXPECT_FALSE(wait.errorRaised);
    EXPECT_FALSE(wait.resultReturned);
    EXPECT_EQ(wait.arraysAlive, 0u);
    // Generous: the waits last 50 ms, the bound is only against never.
    EXPECT_LT(wait.secondsAfterStop, 3.0);
    EXPECT_FALSE(fifo.HasReader());
    released = true;
    if (writer.joinable()) writer.join();
  }
}

// A FIFO that no writer has opened yet is waited for: the load gets the file
// that a writer sends later.
TEST(InterruptedReads, AFifoWithoutAWriterYetWaitsForIt) {
  const Bytes contents = seeds::MakeSeedFiles().front().contents;
  const testing::TempFile file(contents);
  host::MemoryHost host;
  const std::string fromFile = OutcomeText(host, file.Path());
  const Fifo fifo;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int descriptor = open(fifo.path.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    WriteAll(descriptor, contents.data(), contents.size());
    close(descriptor);
  });
  const std::string fromFifo = OutcomeText(host, fifo.path.string());
  writer.join();
  EXPECT_EQ(fromFifo, fromFile);
}

#endif

}  // namespace
}  // namespace vexload
