// Deflate streams read from checkpoints: a stream of many deflate blocks,
// whole and damaged (bytes flipped before and after checkpoints, its Adler-32
// check broken, cut short anywhere, also inside the check), each image read
// after the pass that leaves the checkpoints gives what the read from the
// stream's start gives, code and bytes, and a read of every image what the
// full load gives.
#include "readers/deflate_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_source.h"
#include "load/opened_file.h"
#include "readers/bands.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::Bytes;

constexpr std::uint32_t kRows = 64;       // samples a row
constexpr std::uint32_t kImageRows = 16;  // rows an image
constexpr std::uint32_t kImages = 160;    // 320 KiB of uint16 in all
constexpr std::uint64_t kImageBytes = std::uint64_t{kRows} * kImageRows * 2;
constexpr std::uint64_t kInterval = 3 * kImageBytes;

// Noisy samples, so that zlib's default level ends a block every few
// kilobytes of output, at bit positions of every kind.
Bytes NoisySamples() {
  std::vector<double> samples(std::size_t{kRows} * kImageRows * kImages);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    samples[i] = static_cast<double>((i % 977) * 13 + (state % 61));
  }
  return testing::EncodeRawSamples(testing::SampleClass::kUint16, samples);
}

struct Variant {
  std::string name;
  Bytes file;
};

std::vector<Variant> Variants() {
  testing::BufferHeaderFields fields;
  fields.packType = 2;
  fields.bufferFormat = -4;
  fields.sizeX = kRows;
  fields.sizeY = kImageRows;
  fields.sizeF = kImages;
  const Bytes header = testing::EncodeBufferHeader(fields);
  const Bytes block = testing::EncodeZlibBlock(NoisySamples());
  const Bytes whole = testing::Concat({header, block, Bytes{1, 0, 0, 0, 0, 0, 0, 0}});
  const std::size_t blockEnd = header.size() + block.size();
  std::vector<Variant> variants = {{"whole", whole}};
  for (std::size_t at = header.size() + 6; at < blockEnd; at += (blockEnd - header.size()) / 23) {
    Bytes flipped = whole;
    flipped[at] ^= 0x24;
    variants.push_back({"flipped at " + std::to_string(at), flipped});
  }
  for (const std::size_t back : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{900}}) {
    variants.push_back({"cut " + std::to_string(back) + " before the end",
                        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(blockEnd - back))});
  }
  Bytes adler = whole;
  adler[blockEnd - 2] ^= 0x01;
  variants.push_back({"Adler-32 broken", adler});
  return variants;
}

struct Read {
  ErrorCode code = ErrorCode::kSuccess;
  Bytes bytes;
  bool operator==(const Read&) const = default;
};

DeflateBlock& DeflateOf(OpenedFile& opened) { return std::get<DeflateBlock>(opened.state->layout.block); }

Read ReadRange(const ByteSource& source, const DeflateStream& stream, const DeflateCheckpoints* checkpoints,
               std::uint64_t first, std::uint64_t last) {
  Read read;
  read.bytes.assign(static_cast<std::size_t>((last - first) * kImageBytes), 0xA5);
  read.code = ReadDeflateBytes(source, stream, checkpoints, first * kImageBytes,
                               DataView{read.bytes.data(), kRows, (last - first) * kImageRows, ElementKind::kUint16},
                               StopCheck{})
                  .code;
  if (read.code != ErrorCode::kSuccess) read.bytes.clear();
  return read;
}

TEST(DeflateCheckpoints, EveryImageReadFromTheCheckpointsAsFromTheStreamsStart) {
  std::size_t checkpointsSeen = 0;
  std::size_t oddBits = 0;
  for (const Variant& variant : Variants()) {
    SCOPED_TRACE(variant.name);
    const testing::TempFile temp(variant.file);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(temp.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    const ByteSource file = PositionedSource(opened.state->file, opened.state->layout.fileSize);
    const DeflateStream& stream = DeflateOf(opened).stream;
    DeflateCheckpoints made;
    ASSERT_EQ(CheckpointDeflateStream(file, stream, kInterval, StopCheck{}, made), ErrorCode::kSuccess);
    ASSERT_TRUE(made.made);
    checkpointsSeen += made.checkpoints.size();
    std::uint64_t previous = 0;
    for (const DeflateCheckpoint& checkpoint : made.checkpoints) {
      // Each at a block end at or before a multiple of the interval, after the one before.
      ASSERT_GT(checkpoint.output, previous);
      previous = checkpoint.output;
      ASSERT_LE(checkpoint.window.size(), std::size_t{32} << 10);
      if (checkpoint.bits != 0) ++oddBits;
    }
    for (std::uint64_t k = 0; k < kImages; ++k) {
      ASSERT_EQ(ReadRange(file, stream, &made, k, k + 1), ReadRange(file, stream, nullptr, k, k + 1)) << "image " << k;
    }
    for (const std::uint64_t first : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{kImages / 2}}) {
      ASSERT_EQ(ReadRange(file, stream, &made, first, kImages), ReadRange(file, stream, nullptr, first, kImages))
          << "images " << first << " to the end";
    }
  }
  EXPECT_GT(checkpointsSeen, 100u);
  EXPECT_GT(oddBits, 10u);
}

// The library's own inflater against zlib alone, from every checkpoint of
// streams of zlib's levels 1, 6 and 9 and damaged copies: reads that start at
// a checkpoint and after it, short, across many rooms of output, to the
// array's end, and bands of rows, each giving zlib's code and bytes.
Bytes SmoothNoisyImages(std::size_t bytes) {
  Bytes samples(bytes);
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Runs of one value now and then, for long matches near and far.
    const std::size_t sample = i / 2;
    const auto value = static_cast<std::uint16_t>(
        sample % 4096 < 700 ? 1234 : ((sample % 977) * 13 + (sample / 65536) * 100 + state % 37) & 0xFFF);
    samples[i] = static_cast<std::uint8_t>(value);
    samples[i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return samples;
}

struct StreamCase {
  std::string name;
  Bytes block;
};

std::vector<StreamCase> OwnInflaterCases(const Bytes& samples) {
  std::vector<StreamCase> cases;
  for (const int level : {1, 6, 9}) {
    testing::ZlibBlockOptions options;
    options.level = level;
    const Bytes whole = testing::EncodeZlibBlock(samples, options);
    const std::string name = "level " + std::to_string(level);
    cases.push_back({name, whole});
    for (const std::size_t at : {whole.size() / 3, whole.size() - 40}) {
      Bytes flipped = whole;
      flipped[at] ^= 0x10;
      cases.push_back({name + ", flipped at " + std::to_string(at), flipped});
    }
    cases.push_back({name + ", cut short", Bytes(whole.begin(), whole.end() - 3)});
    Bytes adler = whole;
    adler.back() ^= 0x01;
    cases.push_back({name + ", Adler-32 broken", adler});
  }
  // Streams of more and of fewer bytes than the array holds.
  Bytes longer = samples;
  longer.insert(longer.end(), samples.begin(), samples.begin() + 5000);
  cases.push_back({"longer than the array", testing::EncodeZlibBlock(longer)});
  cases.push_back({"ending early", testing::EncodeZlibBlock(Bytes(samples.begin(), samples.end() - 70000))});
  return cases;
}

TEST(DeflateCheckpoints, OwnInflaterReadsFromEveryCheckpointAsZlibAlone) {
  constexpr std::uint64_t kCapacity = std::uint64_t{768} << 10;
  constexpr std::uint64_t kBand = std::uint64_t{64} << 10;
  const Bytes samples = SmoothNoisyImages(kCapacity);
  InflatePieces zlibAlone;
  zlibAlone.ownInflater = false;
  std::size_t compared = 0;
  std::size_t succeeded = 0;
  for (const StreamCase& which : OwnInflaterCases(samples)) {
    SCOPED_TRACE(which.name);
    const HeldBytes held{which.block.data(), 0, which.block.size()};
    const ByteSource source = MemorySource(held);
    DeflateStream stream;
    ASSERT_EQ(LearnDeflateBlock(source, 0, kCapacity, StopCheck{}, stream), ErrorCode::kSuccess);
    DeflateCheckpoints made;
    ASSERT_EQ(CheckpointDeflateStream(source, stream, 64000, StopCheck{}, made), ErrorCode::kSuccess);
    ASSERT_GE(made.checkpoints.size(), 3u);
    for (const DeflateCheckpoint& checkpoint : made.checkpoints) {
      for (const std::uint64_t first : {checkpoint.output, checkpoint.output + 12345}) {
        const std::uint64_t left = kCapacity - std::min(kCapacity, first);
        const std::pair<std::uint64_t, Bands> reads[] = {
            {1, Bands{}}, {300000, Bands{}}, {left, Bands{}}, {2048 * (left / kBand), Bands{kBand, 2048}}};
        for (const auto& [count, bands] : reads) {
          const std::uint64_t kept = std::min(count, left);
          if (kept == 0) continue;
          SCOPED_TRACE("from " + std::to_string(first) + ", " + std::to_string(kept) + " bytes" +
                       (IsWhole(bands) ? "" : " in bands"));
          Bytes own(kept, 0xA5);
          Bytes zlib(kept, 0x5A);
          const DataView ownView{own.data(), kept, 1, ElementKind::kUint8};
          const DataView zlibView{zlib.data(), kept, 1, ElementKind::kUint8};
          const Outcome ownOutcome = ReadDeflateBytes(source, stream, &made, first, ownView, StopCheck{}, {}, bands);
          const Outcome zlibOutcome =
              ReadDeflateBytes(source, stream, &made, first, zlibView, StopCheck{}, zlibAlone, bands);
          ASSERT_EQ(ownOutcome.code, zlibOutcome.code);
          ++compared;
          if (!ownOutcome.Succeeded()) continue;
          ++succeeded;
          ASSERT_TRUE(own == zlib);
        }
      }
    }
  }
  EXPECT_GT(succeeded, compared / 3);
  EXPECT_LT(succeeded, compared);
}

// An inflater that cannot start (zlib's memory refused, as a library of
// another version or a broken state would refuse it) ends the read with 5,
// never with a success that wrote nothing: from the stream's start, for a
// range to the array's end and one before it, and from a checkpoint.
TEST(DeflateCheckpoints, AnInflaterThatCannotStartIsUnknownError) {
  const testing::TempFile temp(Variants().front().file);
  OpenedFile opened;
  ASSERT_EQ(OpenFile(temp.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
  const ByteSource source = PositionedSource(opened.state->file, opened.state->layout.fileSize);
  const DeflateStream& stream = DeflateOf(opened).stream;
  DeflateCheckpoints made;
  ASSERT_EQ(CheckpointDeflateStream(source, stream, kInterval, StopCheck{}, made), ErrorCode::kSuccess);
  ASSERT_FALSE(made.checkpoints.empty());
  InflatePieces refused;
  refused.allocate = [](void*, unsigned, unsigned) -> void* { return nullptr; };
  refused.release = [](void*, void*) {};
  for (const auto& [first, last] : {std::pair{0u, kImages}, std::pair{0u, 1u}, std::pair{kImages - 2, kImages}}) {
    SCOPED_TRACE("images " + std::to_string(first) + " to " + std::to_string(last));
    Bytes bytes((last - first) * kImageBytes, 0xA5);
    const DataView view{bytes.data(), kRows, (last - first) * kImageRows, ElementKind::kUint16};
    EXPECT_EQ(ReadDeflateBytes(source, stream, &made, first * kImageBytes, view, StopCheck{}, refused),
              ErrorCode::kUnknownError);
    EXPECT_EQ(ReadDeflateBytes(source, stream, nullptr, first * kImageBytes, view, StopCheck{}, refused),
              ErrorCode::kUnknownError);
  }
}

// Through the opened file, with checkpoints every three images: the first
// read past the start makes them, and every image and the whole Data read
// as the full load gives them.
TEST(DeflateCheckpoints, OpenedFileMakesThemAtItsFirstReadPastTheStart) {
  for (const Variant& variant : Variants()) {
    SCOPED_TRACE(variant.name);
    const testing::TempFile temp(variant.file);
    Bytes loaded;
    FileDescription description;
    const ErrorCode loadCode = LoadFile(
                                   temp.Path().c_str(),
                                   [&loaded](const DataView& plan) -> std::optional<DataView> {
                                     loaded.assign(std::size_t{plan.rows} * plan.columns * 2, 0);
                                     return DataView{loaded.data(), plan.rows, plan.columns, plan.kind};
                                   },
                                   description, testing::Context())
                                   .code;
    OpenedFile opened;
    ASSERT_EQ(OpenFile(temp.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    DeflateOf(opened).intervalBytes = kInterval;
    EXPECT_FALSE(NeedsCheckpoints(opened, 2 * kImageRows));
    EXPECT_TRUE(NeedsCheckpoints(opened, 3 * kImageRows));
    Bytes image(kImageBytes);
    const DataView view{image.data(), kRows, kImageRows, ElementKind::kUint16};
    for (std::uint64_t k = kImages; k-- > 0;) {
      const ErrorCode code = ReadImages(opened, k, k + 1, view, testing::Context()).code;
      EXPECT_TRUE(DeflateOf(opened).checkpoints.made);
      if (code == ErrorCode::kSuccess) {
        ASSERT_EQ(Bytes(loaded.begin() + static_cast<std::ptrdiff_t>(k * kImageBytes),
                        loaded.begin() + static_cast<std::ptrdiff_t>((k + 1) * kImageBytes)),
                  image)
            << "image " << k;
      } else {
        ASSERT_NE(loadCode, ErrorCode::kSuccess) << "image " << k;
      }
    }
    Bytes all(kImages * kImageBytes, 0xA5);
    ASSERT_EQ(ReadImages(opened, 0, kImages, DataView{all.data(), kRows, kImages * kImageRows, ElementKind::kUint16},
                         testing::Context()),
              loadCode);
    if (loadCode == ErrorCode::kSuccess) {
      ASSERT_EQ(all, loaded);
    }
  }
}

// The checkpoints travel with the layout, whole or only the one a read of
// some columns starts from; damaged bytes are refused or read safely.
TEST(DeflateCheckpoints, CarriedWithTheLayoutTheyReadAsWhereTheyWereMade) {
  const Variant whole = Variants().front();
  const testing::TempFile temp(whole.file);
  OpenedFile opened;
  ASSERT_EQ(OpenFile(temp.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
  DeflateOf(opened).intervalBytes = kInterval;
  ASSERT_EQ(MakeCheckpoints(opened, testing::Context()), ErrorCode::kSuccess);
  ASSERT_GT(DeflateOf(opened).checkpoints.checkpoints.size(), 10u);
  Bytes expected(kImageBytes);
  Bytes image(kImageBytes);
  const DataView expectedView{expected.data(), kRows, kImageRows, ElementKind::kUint16};
  const DataView view{image.data(), kRows, kImageRows, ElementKind::kUint16};
  for (const std::uint64_t k : {std::uint64_t{0}, std::uint64_t{40}, std::uint64_t{kImages - 1}}) {
    ASSERT_EQ(ReadImages(opened, k, k + 1, expectedView, testing::Context()), ErrorCode::kSuccess);
    for (const bool forColumns : {false, true}) {
      const std::string bytes = forColumns ? EncodeLayoutForColumns(opened, k * kImageRows) : EncodeLayout(opened);
      FileLayout learned;
      ASSERT_TRUE(DecodeLayout(bytes, learned));
      if (forColumns) {
        ASSERT_LE(std::get<DeflateBlock>(learned.block).checkpoints.checkpoints.size(), 1u);
        ASSERT_LT(bytes.size(), std::size_t{40} << 10);
      }
      OpenedFile again;
      ASSERT_EQ(ReopenFile(temp.Path().c_str(), learned, again, testing::Context()), ErrorCode::kSuccess);
      ASSERT_EQ(ReadImages(again, k, k + 1, view, testing::Context()), ErrorCode::kSuccess);
      ASSERT_EQ(image, expected) << k;
      if (k != 40 || !forColumns) continue;
      for (std::size_t at = 8 + kHeaderSize; at < bytes.size(); at += 97) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
        FileLayout damaged;
        if (!DecodeLayout(flipped, damaged)) continue;
        OpenedFile reopened;
        if (ReopenFile(temp.Path().c_str(), damaged, reopened, testing::Context()) != ErrorCode::kSuccess) continue;
        ReadImages(reopened, k, k + 1, view, testing::Context());
      }
    }
  }
}

}  // namespace
}  // namespace vexload
