// A block read on several threads gives what one thread gives: every seed
// file and every damaged copy of it, loaded once on one thread and once on
// four, with every array cut into pieces of a few bytes or one column, makes
// the same structure or the same error; and a file cut short after it was
// measured ends with the same code as on one thread, and the same bytes and
// stream where it reads whole; byte-delta and deflate blocks of a few MiB,
// whole and damaged, load alike, and their kernels on threads finish only
// those they can be sure of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_source.h"
#include "core/input_stream.h"
#include "core/worker_pool.h"
#include "readers/byte_delta_parallel.h"
#include "readers/column_reader.h"
#include "readers/data_block.h"
#include "readers/parallel_inflate.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/damaged_files.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::LoadThreadsForTest;

constexpr unsigned kThreads = 4;
// Raw pieces of 13 bytes cut elements of every kind; packed pieces are one column.
constexpr std::uint64_t kPieceBytes = 13;

TEST(ParallelLoadTest, EverySeedAndDamagedFileLoadsAlikeOnOneThreadAndOnMany) {
  const std::vector<seeds::DamagedFile> files = seeds::MakeDamagedFiles();
  ASSERT_GT(files.size(), 1000u);
  std::size_t loaded = 0;
  for (const seeds::DamagedFile& file : files) {
    const testing::TempFile written(file.contents);
    std::string oneThread;
    {
      const LoadThreadsForTest threads(1, 1, kPieceBytes);
      oneThread = testing::LoadedOutcome(written.Path());
    }
    const LoadThreadsForTest threads(kThreads, 1, kPieceBytes);
    const std::string manyThreads = testing::LoadedOutcome(written.Path());
    ASSERT_EQ(manyThreads, oneThread) << file.name;
    if (oneThread.rfind("error 0", 0) == 0) ++loaded;
  }
  // Both outcomes occur, so both were compared.
  EXPECT_GT(loaded, 100u);
  EXPECT_LT(loaded, files.size());
}

// A buffer file of one packing: its header, then the block of rows x columns
// samples of the format (bufferFormat -2 uint8, -3 single, -4 uint16, -5 double).
struct BlockCase {
  const char* name;
  Packing packing;
  std::int32_t format;
  std::uint32_t rows;
  std::uint32_t columns;
};

std::int32_t PackTypeOf(Packing packing) {
  switch (packing) {
    case Packing::kPacked8: return 6;
    case Packing::kPacked12: return 3;
    default: return 0;
  }
}

ElementKind KindOfFormat(std::int32_t format) {
  switch (format) {
    case -2: return ElementKind::kUint8;
    case -3: return ElementKind::kSingle;
    case -5: return ElementKind::kDouble;
    default: return ElementKind::kUint16;
  }
}

Bytes BlockFile(const BlockCase& block) {
  testing::BufferHeaderFields fields;
  fields.packType = PackTypeOf(block.packing);
  fields.bufferFormat = block.format;
  fields.sizeX = block.rows;
  fields.sizeY = block.columns;
  testing::Samples samples(std::size_t{block.rows} * block.columns);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 37 + 11) % 251);
  Bytes data;
  if (block.packing == Packing::kPacked8) {
    data = testing::EncodePacked8(samples, block.rows, 0xEE);
  } else if (block.packing == Packing::kPacked12) {
    data = testing::EncodePacked12(samples, block.rows);
  } else {
    data.resize(samples.size() * ElementSize(KindOfFormat(block.format)));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return testing::Concat({testing::EncodeBufferHeader(fields), data, Bytes{1, 2, 3, 4, 5, 6, 7, 8}});
}

// What the reader left: its code and, where it succeeded, the elements and
// the stream after it.
struct ReaderOutcome {
  ErrorCode code = ErrorCode::kSuccess;
  Bytes elements;
  std::uint64_t position = 0;
  bool failed = false;

  bool operator==(const ReaderOutcome&) const = default;
};

// How many threads a load's read of the block takes.
unsigned ThreadsOfLoad(InputStream& stream, Packing packing, const DataView& view) {
  const PositionedFile file = PositionedFileOf(stream.descriptor);
  const ByteSource source = stream.size == kUnknownSize ? ForwardSource(stream) : PositionedSource(file, stream.size);
  if (packing == Packing::kByteDelta || packing == Packing::kDeflate) {
    const DataBlockPlan plan{view.kind, static_cast<std::uint32_t>(view.rows), static_cast<std::uint32_t>(view.columns),
                             packing};
    return CodedReadThreads(source, plan, 0, view, testing::Context());
  }
  return ColumnReadThreads(source, packing != Packing::kRaw, view, testing::Context());
}

std::string Show(const ReaderOutcome& outcome) {
  return "code " + std::to_string(static_cast<int>(outcome.code)) + ", position " + std::to_string(outcome.position) +
         (outcome.failed ? ", failed" : "");
}

// Opens the file, measures it, then cuts it to keptBytes, as another program
// may while a load runs, and reads the block.
ReaderOutcome ReadCutShort(const BlockCase& block, std::uint64_t keptBytes, unsigned threads, bool* inParallel) {
  const testing::TempFile file(BlockFile(block));
  InputStream stream;
  if (!OpenInputStream(stream, file.Path().c_str()).Succeeded()) throw std::runtime_error("cannot open the test file");
  SeekTo(stream, 256, {});
  std::filesystem::resize_file(file.path, keptBytes);
  host::MemoryHost host;
  const host::OwnedArray array =
      testing::MakeArray(host::ClassOfElementKind(KindOfFormat(block.format)), block.rows, block.columns);
  const DataView view = testing::ViewOf(array.get());
  const LoadThreadsForTest settings(threads, 1, kPieceBytes);
  if (inParallel != nullptr) *inParallel = ThreadsOfLoad(stream, block.packing, view) > 1;
  ReaderOutcome outcome;
  outcome.code = testing::ReadBlock(stream, block.packing, view).code;
  if (outcome.code == ErrorCode::kSuccess) {
    const auto* elements = static_cast<const std::uint8_t*>(view.elements);
    outcome.elements.assign(elements, elements + ByteCount(view));
    outcome.position = stream.position;
    outcome.failed = stream.failed;
  }
  CloseInputStream(stream);
  return outcome;
}

TEST(ParallelLoadTest, AFileCutShortAfterItWasMeasuredEndsAsOnOneThread) {
  const BlockCase blocks[] = {
      {"raw uint16", Packing::kRaw, -4, 9, 7},
      {"raw uint8", Packing::kRaw, -2, 5, 11},
      {"raw single", Packing::kRaw, -3, 3, 8},
      {"raw double", Packing::kRaw, -5, 4, 5},
      {"packed8 uint16", Packing::kPacked8, -4, 7, 9},
      {"packed8 uint8", Packing::kPacked8, -2, 6, 5},
      {"packed8 single", Packing::kPacked8, -3, 3, 4},
      {"packed12 uint16", Packing::kPacked12, -4, 11, 6},
      {"packed12 uint16, groups only", Packing::kPacked12, -4, 8, 5},
      {"packed12 double", Packing::kPacked12, -5, 6, 4},
      {"packed12 uint8", Packing::kPacked12, -2, 5, 6},
  };
  for (const BlockCase& block : blocks) {
    SCOPED_TRACE(block.name);
    const std::uint64_t blockBytes =
        block.packing == Packing::kRaw
            ? std::uint64_t{block.rows} * block.columns * ElementSize(KindOfFormat(block.format))
            : testing::PackedColumnBytes(block.packing == Packing::kPacked8 ? 8 : 12, block.rows) * block.columns;
    // No byte of the block, part of a column, a column's end, the last byte
    // missing, the whole block, and the block with the bytes after it.
    for (const std::uint64_t kept :
         {std::uint64_t{0}, blockBytes / 3, blockBytes / 2 + 1, blockBytes - 1, blockBytes, blockBytes + 8}) {
      SCOPED_TRACE("bytes of the block kept: " + std::to_string(kept));
      bool inParallel = false;
      const ReaderOutcome many = ReadCutShort(block, 256 + kept, kThreads, &inParallel);
      EXPECT_TRUE(inParallel);
      const ReaderOutcome one = ReadCutShort(block, 256 + kept, 1, nullptr);
      EXPECT_TRUE(many == one) << "on " << kThreads << " threads: " << Show(many) << "; on one: " << Show(one);
    }
  }
}

TEST(ParallelLoadTest, OnlyLargeEnoughBlocksOfMeasuredFilesTakeTheThreads) {
  const BlockCase block{"raw uint16", Packing::kRaw, -4, 9, 7};
  const testing::TempFile file(BlockFile(block));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  SeekTo(stream, 256, {});
  std::vector<std::uint16_t> elements(9 * 7);
  const DataView view{elements.data(), 9, 7, ElementKind::kUint16};
  const std::uint64_t arrayBytes = ByteCount(view);
  {
    const LoadThreadsForTest settings(kThreads, arrayBytes);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kRaw, view), kThreads);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kPacked8, view), kThreads);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kPacked12, view), kThreads);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kByteDelta, view), kThreads);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kDeflate, view), kThreads);
    // The byte-delta kernel stores uint16 samples only.
    const DataView single{elements.data(), 9, 7, ElementKind::kSingle};
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kByteDelta, single), 1u);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kDeflate, single), kThreads);
    InputStream unmeasured;
    ASSERT_TRUE(OpenInputStream(unmeasured, file.Path().c_str()).Succeeded());
    unmeasured.size = kUnknownSize;  // as a pipe is
    for (const Packing packing : {Packing::kRaw, Packing::kByteDelta, Packing::kDeflate}) {
      EXPECT_EQ(ThreadsOfLoad(unmeasured, packing, view), 1u);
    }
    CloseInputStream(unmeasured);
  }
  {
    const LoadThreadsForTest settings(kThreads, arrayBytes + 1);
    EXPECT_EQ(ThreadsOfLoad(stream, Packing::kRaw, view), 1u);
  }
  {
    const LoadThreadsForTest settings(1, 1);
    for (const Packing packing : {Packing::kRaw, Packing::kByteDelta, Packing::kDeflate}) {
      EXPECT_EQ(ThreadsOfLoad(stream, packing, view), 1u);
    }
  }
  // The library's own sizes: one thread for each 16 MiB of raw array, 8 MiB
  // of packed, up to the count.
  const LoadThreadsForTest settings(kThreads);
  for (const auto& sizes :
       {std::pair{Packing::kRaw, kRawBytesPerThread}, std::pair{Packing::kPacked8, kPackedBytesPerThread},
        std::pair{Packing::kPacked12, kPackedBytesPerThread}}) {
    const Packing packing = sizes.first;
    const std::uint64_t perThread = sizes.second;
    const auto ofThreads = [perThread](std::uint64_t threads, std::int64_t columnsMore) {
      return DataView{nullptr, 1024, threads * perThread / 2048 + columnsMore, ElementKind::kUint16};
    };
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(2, -1)), 1u);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(2, 0)), 2u);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(3, -1)), 2u);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(kThreads, 0)), kThreads);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(4 * kThreads, 0)), kThreads);
  }
  // Whole byte-delta and deflate blocks by the same rule: one thread for each
  // 16 MiB and 4 MiB of array, up to the count.
  for (const auto& sizes : {std::pair{Packing::kByteDelta, kDefaultParallelByteDeltaBytes},
                            std::pair{Packing::kDeflate, kDefaultParallelDeflateBytes}}) {
    const Packing packing = sizes.first;
    const std::uint64_t perThread = sizes.second;
    const auto ofThreads = [perThread](std::uint64_t threads, std::int64_t columnsMore) {
      return DataView{nullptr, 1024, threads * perThread / 2048 + columnsMore, ElementKind::kUint16};
    };
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(2, -1)), 1u);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(2, 0)), 2u);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(kThreads, 0)), kThreads);
    EXPECT_EQ(ThreadsOfLoad(stream, packing, ofThreads(4 * kThreads, 0)), kThreads);
  }
}

// Samples of an image as a camera gives them: a smooth surface and noise, so
// that codes and streams are as long and as structured as measured ones.
std::vector<std::uint16_t> ImageSamples(std::uint32_t rows, std::uint32_t columns) {
  std::vector<std::uint16_t> samples(std::size_t{rows} * columns);
  std::uint32_t seed = 12345;
  for (std::uint32_t column = 0; column < columns; ++column) {
    for (std::uint32_t row = 0; row < rows; ++row) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t surface = (row * row / 64 + column * 3 + row * column / 512) & 0x0FFF;
      samples[std::size_t{column} * rows + row] = static_cast<std::uint16_t>(surface + (seed >> 26));
    }
  }
  return samples;
}

Bytes SampleBytes(const std::vector<std::uint16_t>& samples) {
  Bytes bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A uint16 file of rows x claimedColumns whose block (packType 1 byte-delta,
// 2 deflate) was written for other columns, or damaged.
Bytes CodedFile(std::int32_t packType, std::uint32_t rows, std::uint32_t claimedColumns, const Bytes& block) {
  testing::BufferHeaderFields fields;
  fields.packType = packType;
  fields.bufferFormat = -4;
  fields.sizeX = rows;
  fields.sizeY = claimedColumns;
  return testing::Concat({testing::EncodeBufferHeader(fields), block, Bytes{'a', '=', '1', '\n'}});
}

struct CodedCase {
  std::string name;
  Packing packing;
  Bytes file;
  std::uint32_t claimedColumns;
  bool decidedOnThreads;  // the kernel finishes it; else the one-thread reader decides
};

// Whether the block's kernel on threads finishes the whole read of the file's
// block by itself, and when it does, that its elements are the one thread's.
bool DecidedOnThreads(const CodedCase& coded, std::uint32_t rows) {
  const testing::TempFile written(coded.file);
  InputStream stream;
  if (!OpenInputStream(stream, written.Path().c_str()).Succeeded()) throw std::runtime_error("cannot open");
  const PositionedFile file = PositionedFileOf(stream.descriptor);
  const ByteSource source = PositionedSource(file, stream.size);
  const Packing packing = coded.packing;
  const DataBlockPlan plan{ElementKind::kUint16, rows, coded.claimedColumns, packing};
  std::vector<std::uint16_t> many(std::size_t{rows} * coded.claimedColumns);
  std::vector<std::uint16_t> one(many.size());
  const DataView view{many.data(), rows, coded.claimedColumns, ElementKind::kUint16};
  const DataView oneView{one.data(), rows, coded.claimedColumns, ElementKind::kUint16};
  BlockLayout block;
  if (!LearnBlock(source, plan, 256, {}, block).Succeeded()) throw std::runtime_error("cannot learn the block");
  std::optional<Outcome> decided;
  std::uint64_t codeEnd = 0;
  if (const auto* delta = std::get_if<ByteDeltaBlock>(&block)) {
    decided = ReadByteDeltaOnThreads(source, *delta, view, kThreads, {}, codeEnd);
  } else {
    decided = inflate::InflateBlockOnThreads(source, std::get<DeflateBlock>(block).stream, view, kThreads, {});
  }
  if (decided) {
    EXPECT_TRUE(decided->Succeeded());
    const LoadThreadsForTest settings(1);
    std::uint64_t oneEnd = 0;
    EXPECT_TRUE(ReadBlockColumns(source, plan, block, 0, oneView, testing::Context(), &oneEnd).Succeeded());
    EXPECT_TRUE(many == one);
    if (packing == Packing::kByteDelta) {
      EXPECT_EQ(codeEnd, oneEnd);
    }
  }
  CloseInputStream(stream);
  return decided.has_value();
}

// Byte-delta and deflate blocks of a few MiB, in many chunks on four threads,
// whole and damaged: the same structure or error as on one thread, and the
// kernels finish only the blocks they can be sure of.
TEST(ParallelLoadTest, LargeCodedBlocksLoadAlikeOnOneThreadAndOnMany) {
  constexpr std::uint32_t kRows = 1024, kColumns = 1536;
  const std::vector<std::uint16_t> samples = ImageSamples(kRows, kColumns);
  std::vector<CodedCase> cases;
  {
    const Bytes code = testing::EncodeByteDeltaWell(samples);
    const Bytes block = testing::ByteDeltaDataBlock(code, {3, 2, 0x80});
    cases.push_back({"byte-delta", Packing::kByteDelta, CodedFile(1, kRows, kColumns, block), kColumns, true});
    cases.push_back({"byte-delta, fewer columns claimed", Packing::kByteDelta, CodedFile(1, kRows, kColumns - 5, block),
                     kColumns - 5, true});
    cases.push_back({"byte-delta, more columns claimed", Packing::kByteDelta, CodedFile(1, kRows, kColumns + 5, block),
                     kColumns + 5, false});
    Bytes cut = CodedFile(1, kRows, kColumns, block);
    cut.resize(256 + block.size() * 2 / 3);
    cases.push_back({"byte-delta, cut short", Packing::kByteDelta, cut, kColumns, false});
  }
  const Bytes inflated = SampleBytes(samples);
  for (const int level : {1, 6, 9}) {
    testing::ZlibBlockOptions options;
    options.level = level;
    cases.push_back({"deflate level " + std::to_string(level), Packing::kDeflate,
                     CodedFile(2, kRows, kColumns, testing::EncodeZlibBlock(inflated, options)), kColumns, true});
  }
  const Bytes block = testing::EncodeZlibBlock(inflated);
  cases.push_back({"deflate, fewer columns claimed (a stream too long)", Packing::kDeflate,
                   CodedFile(2, kRows, kColumns - 5, block), kColumns - 5, false});
  cases.push_back({"deflate, more columns claimed (a stream that ends early)", Packing::kDeflate,
                   CodedFile(2, kRows, kColumns + 5, block), kColumns + 5, false});
  {
    testing::ZlibBlockOptions options;
    options.breakAdler32 = true;
    cases.push_back({"deflate, Adler-32 wrong", Packing::kDeflate,
                     CodedFile(2, kRows, kColumns, testing::EncodeZlibBlock(inflated, options)), kColumns, false});
    options = {};
    options.truncatedBytes = 1000;
    cases.push_back({"deflate, stream cut short", Packing::kDeflate,
                     CodedFile(2, kRows, kColumns, testing::EncodeZlibBlock(inflated, options)), kColumns, false});
    options = {};
    options.statedLength = static_cast<std::uint32_t>(block.size() / 2);
    cases.push_back({"deflate, half the length stated", Packing::kDeflate,
                     CodedFile(2, kRows, kColumns, testing::EncodeZlibBlock(inflated, options)), kColumns, false});
    Bytes flipped = block;
    flipped[flipped.size() / 2] ^= 0x20;
    cases.push_back(
        {"deflate, a byte flipped", Packing::kDeflate, CodedFile(2, kRows, kColumns, flipped), kColumns, false});
    Bytes cut = CodedFile(2, kRows, kColumns, block);
    cut.resize(256 + block.size() * 3 / 4);
    cases.push_back({"deflate, file cut short", Packing::kDeflate, cut, kColumns, false});
  }
  for (const CodedCase& coded : cases) {
    SCOPED_TRACE(coded.name);
    EXPECT_EQ(DecidedOnThreads(coded, kRows), coded.decidedOnThreads);
    const testing::TempFile written(coded.file);
    std::string oneThread;
    {
      const LoadThreadsForTest threads(1, 1);
      oneThread = testing::LoadedOutcome(written.Path());
    }
    const LoadThreadsForTest threads(kThreads, 1);
    EXPECT_EQ(testing::LoadedOutcome(written.Path()), oneThread);
  }
}

// The block an opened file's pass leaves, as text: its code, the samples
// decoded, its end and every checkpoint with its decoder state.
std::string PassedBlock(const Bytes& contents, std::uint32_t rows, std::uint32_t columns, unsigned threads,
                        bool* onThreads) {
  const testing::TempFile written(contents);
  InputStream stream;
  if (!OpenInputStream(stream, written.Path().c_str()).Succeeded()) throw std::runtime_error("cannot open");
  const PositionedFile file = PositionedFileOf(stream.descriptor);
  const ByteSource source = PositionedSource(file, stream.size);
  const DataBlockPlan plan{ElementKind::kUint16, rows, columns, Packing::kByteDelta};
  BlockLayout layout;
  if (!LearnBlock(source, plan, 256, {}, layout).Succeeded()) throw std::runtime_error("cannot learn the block");
  auto& block = std::get<ByteDeltaBlock>(layout);
  constexpr std::uint64_t kInterval = 100000;
  if (onThreads != nullptr) {
    ByteDeltaBlock copy = block;
    *onThreads = PassByteDeltaOnThreads(source, kInterval, threads, {}, copy).has_value();
  }
  const LoadThreadsForTest settings(threads, 1);
  const Outcome outcome = PassByteDelta(source, plan, kInterval, testing::Context(), block);
  CloseInputStream(stream);
  std::string text = "outcome " + std::to_string(static_cast<int>(outcome.code)) + ", code " +
                     std::to_string(static_cast<int>(block.code)) + ", decoded " +
                     std::to_string(block.decodedSamples) + ", end " + std::to_string(block.end) + "\n";
  for (const ByteDeltaCheckpoint& checkpoint : block.checkpoints) {
    text += std::to_string(checkpoint.sample) + " " + std::to_string(checkpoint.offset) + " " +
            std::to_string(checkpoint.state.previous) + " " + std::to_string(static_cast<int>(checkpoint.state.mode)) +
            " " + std::to_string(checkpoint.state.currentByte) + " " + std::to_string(checkpoint.state.literalsDue) +
            "\n";
  }
  return text;
}

// The open's pass over a byte-delta code of a few MiB on four threads leaves
// the one thread's block: the same end and checkpoints, or, for a code cut
// short or claiming more samples than it holds, the one thread decides.
TEST(ParallelLoadTest, ByteDeltaPassOnThreadsLeavesTheOneThreadsCheckpoints) {
  constexpr std::uint32_t kRows = 1024, kColumns = 1536;
  const Bytes code = testing::EncodeByteDeltaWell(ImageSamples(kRows, kColumns));
  const Bytes block = testing::ByteDeltaDataBlock(code, {3, 2, 0x80});
  Bytes cut = CodedFile(1, kRows, kColumns, block);
  cut.resize(256 + block.size() / 2);
  const struct {
    const char* name;
    Bytes file;
    std::uint32_t columns;
    bool onThreads;
  } cases[] = {
      {"whole", CodedFile(1, kRows, kColumns, block), kColumns, true},
      {"fewer columns claimed", CodedFile(1, kRows, kColumns - 3, block), kColumns - 3, true},
      {"more columns claimed", CodedFile(1, kRows, kColumns + 3, block), kColumns + 3, false},
      {"cut short", cut, kColumns, false},
  };
  for (const auto& passed : cases) {
    SCOPED_TRACE(passed.name);
    bool onThreads = false;
    const std::string many = PassedBlock(passed.file, kRows, passed.columns, kThreads, &onThreads);
    EXPECT_EQ(onThreads, passed.onThreads);
    EXPECT_EQ(many, PassedBlock(passed.file, kRows, passed.columns, 1, nullptr));
    EXPECT_GT(std::count(many.begin(), many.end(), '\n'), 5);
  }
}

TEST(ParallelLoadTest, AStopAskedForOnTheCallingThreadEndsTheReadAsAStop) {
  const BlockCase block{"packed8 single", Packing::kPacked8, -3, 5, 40};
  const testing::TempFile file(BlockFile(block));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  SeekTo(stream, 256, {});
  std::vector<float> elements(5 * 40);
  const DataView view{elements.data(), 5, 40, ElementKind::kSingle};
  const LoadThreadsForTest settings(kThreads, 1, 1);
  struct Asked {
    std::thread::id caller = std::this_thread::get_id();
    int times = 0;
    bool elsewhere = false;
  } asked;
  const StopCheck stop{[](void* context) {
                         auto& state = *static_cast<Asked*>(context);
                         if (std::this_thread::get_id() != state.caller) state.elsewhere = true;
                         ++state.times;
                         return true;
                       },
                       &asked};
  const DataBlockPlan plan{ElementKind::kSingle, 5, 40, Packing::kPacked8};
  EXPECT_EQ(ReadDataBlock(stream, plan, view, testing::Context(stop)), ErrorCode::kStopped);
  EXPECT_GE(asked.times, 1);
  EXPECT_FALSE(asked.elsewhere);
}

}  // namespace
}  // namespace vexload
