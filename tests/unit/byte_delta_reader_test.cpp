/*
 * Tests byte-delta decoding at three depths: the decoder fed piece by piece, the block reader on a
 * stream, and a whole load of a buffer file through the in-memory host. Long inputs come from
 * generators whose samples the support encoder turns into code, and one test pins that encoder to
 * hand-written bytes. Block reads go through one helper that also reports the stream position and
 * the byte that follows, because the reader has to stop exactly where the next part of the file
 * begins. Decoding starts from a previous sample of 0, runs down the columns and wraps at 16 bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "header/data_block_plan.h"
#include "host/mex/owned_array.h"
#include "readers/byte_delta_decoder.h"
#include "readers/data_block.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::ElementsOf;

using testing::ByteDeltaCode;
using testing::ByteDeltaDataBlock;
using testing::ByteDeltaLeadIn;
using testing::ByteDeltaStep;
using testing::Bytes;
using testing::EncodeByteDeltaCode;
using testing::EncodeByteDeltaWell;
using Samples = std::vector<std::uint16_t>;

// The data block of the worked example of the format: 4 x 2 samples.
const Bytes kExampleBlock = {0x00, 0x00, 0x80, 0xE8, 0x03, 0x05, 0xFE, 0x81,
                             0x3F, 0x28, 0x7F, 0x02, 0x10, 0x27, 0x11, 0x27};
// Traced through the block: the sizes 0 and 0 leave no lead-in; 80 E8 03 is the word 1000; 05 and
// FE are +5 and -2; 81 opens nibbles, where 3F gives +3 and -1, and 28 gives +2 and then the 8
// that ends them; 7F 02 opens two literal words, 10000 and 10001.
const Samples kExampleSamples = {1000, 1005, 1003, 1006, 1005, 1007, 10000, 10001};

// Bytes after the data block, where the attribute block would begin.
const Bytes kTrailer = {0xA7, 0x01, 0x02};
// Bytes before the data block, so that positions are not counted from 0.
const Bytes kBeforeBlock = {0x11, 0x22, 0x33};

// What one run of the reader left behind. The failure flag and the position are taken before
// nextByte is probed, since the probe moves the stream and may meet its end.
struct ByteDeltaRead {
  ErrorCode code = ErrorCode::kSuccess;
  std::vector<double> elements;  // the array's elements, whatever its class
  std::uint64_t position = 0;    // from the first byte of the data block
  int nextByte = -1;             // the byte read after the reader, -1 at the end
  bool streamFailed = false;     // right after the reader returned
};

// Widens to double, which holds each 16-bit value exactly, so == against the array's elements is
// an exact comparison.
std::vector<double> AsElements(const Samples& samples) { return std::vector<double>(samples.begin(), samples.end()); }

// Runs the reader on a file of kBeforeBlock, the block and the trailer, with
// the stream at the block's first byte.
ByteDeltaRead ReadByteDeltaFile(const Bytes& block, std::uint32_t rows, std::uint32_t columns,
                                const Bytes& trailer = {}, host::mxClassID classId = host::mxUINT16_CLASS) {
  host::MemoryHost host;
  testing::TempFile file(testing::Concat({kBeforeBlock, block, trailer}));
  InputStream stream;
  EXPECT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  // The length has to match kBeforeBlock, whose size is subtracted from the position below: a
  // stream position of 19 is reported as 16.
  std::uint8_t skipped[3];
  EXPECT_EQ(ReadBytes(stream, skipped, sizeof skipped, {}), sizeof skipped);
  host::OwnedArray array = testing::MakeArray(classId, rows, columns);
  EXPECT_NE(array, nullptr);
  ByteDeltaRead read;
  read.code = testing::ReadBlock(stream, Packing::kByteDelta, testing::ViewOf(array.get())).code;
  read.streamFailed = stream.failed;
  read.position = stream.position - kBeforeBlock.size();
  read.elements = ElementsOf(array.get());
  std::uint8_t next = 0;
  // nextByte stays -1 when no byte comes, which keeps the end of the file apart from a next byte
  // of 0.
  if (ReadBytes(stream, &next, 1, {}) == 1) read.nextByte = next;
  return read;
}

// A whole call on a buffer file of packType 1.
struct LoadedData {
  bool errorRaised = false;
  std::string errorMessage;
  std::vector<double> elements;
  host::mxClassID classId = host::mxUNKNOWN_CLASS;
  std::size_t liveArrays = 0;
};

LoadedData LoadByteDeltaBufferFile(std::int32_t bufferFormat, std::int64_t sizeX, std::int64_t sizeY,
                                   const Bytes& block) {
  testing::BufferHeaderFields fields;
  fields.packType = 1;
  fields.bufferFormat = bufferFormat;
  fields.sizeX = sizeX;
  fields.sizeY = sizeY;
  host::MemoryHost host;
  testing::TempFile file(testing::Concat({testing::EncodeBufferHeader(fields), block}));
  const host::CallOutcome outcome = testing::LoadPath(host, file.Path());
  LoadedData loaded;
  loaded.errorRaised = outcome.errorRaised;
  loaded.errorMessage = outcome.errorMessage;
  // Without a result or a Data field the defaults stand: no elements and mxUNKNOWN_CLASS.
  if (outcome.result != nullptr) {
    const host::mxArray* data = host::GetField(outcome.result, "Data");
    if (data != nullptr) {
      loaded.classId = host::ClassOf(data);
      loaded.elements = ElementsOf(data);
    }
    // Destroyed before the count below, so that an array still alive then is one the call left
    // behind.
    host::mxDestroyArray(outcome.result);
  }
  loaded.liveArrays = host::LiveArrayCount(host);
  return loaded;
}

TEST(ByteDeltaReader, DecodesTheWorkedExampleAndStopsAfterItsCode) {
  const ByteDeltaRead read = ReadByteDeltaFile(kExampleBlock, 4, 2, kTrailer);
  EXPECT_EQ(read.code, ErrorCode::kSuccess);
  EXPECT_EQ(read.elements, AsElements(kExampleSamples));
  // Two size bytes and 14 bytes of code, which is the whole of kExampleBlock.
  EXPECT_EQ(read.position, 16u);
  EXPECT_EQ(read.nextByte, kTrailer[0]);
  EXPECT_FALSE(read.streamFailed);

  // The same block through a complete load: buffer format -4 has to give a uint16 array, and the
  // bytes after the code must not disturb the result.
  const LoadedData loaded = LoadByteDeltaBufferFile(-4, 4, 2, testing::Concat({kExampleBlock, kTrailer}));
  EXPECT_FALSE(loaded.errorRaised) << loaded.errorMessage;
  EXPECT_EQ(loaded.classId, host::mxUINT16_CLASS);
  EXPECT_EQ(loaded.elements, AsElements(kExampleSamples));
}

// Other tests lean on the encoder for their long inputs, so it is checked here against bytes that
// do not come from it.
TEST(ByteDeltaEncoder, WritesTheCodesItIsToldTo) {
  const Samples samples = {1000, 1005, 1003, 1006, 1005, 1007, 10000, 10001};
  const Bytes code = EncodeByteDeltaCode(samples, {{ByteDeltaCode::kLiteral, 1},
                                                   {ByteDeltaCode::kDifference, 2},
                                                   {ByteDeltaCode::kNibbleRun, 3},
                                                   {ByteDeltaCode::kLiteralRun, 2}});
  // With no lead-in argument the block gets the sizes 0 and 0 ahead of its code.
  EXPECT_EQ(ByteDeltaDataBlock(code), kExampleBlock);
  // The sizes 2 and 3 call for 2 * 3 = 6 fill bytes between them and the code.
  EXPECT_EQ(ByteDeltaDataBlock(Bytes{0x05}, {2, 3, 0x80}), (Bytes{2, 3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05}));
  // A run of 256 literals is counted as 0.
  const Bytes run = EncodeByteDeltaCode(Samples(256, 7), {{ByteDeltaCode::kLiteralRun, 256}});
  // The opcode and its count byte, then 256 words of two bytes.
  ASSERT_EQ(run.size(), 2u + 512u);
  EXPECT_EQ(run[0], 0x7F);
  EXPECT_EQ(run[1], 0x00);
  // +127 would be the byte 0x7F, which opens a literal run, so an 8-bit difference reaches only
  // from -126 to 126.
  EXPECT_THROW(EncodeByteDeltaCode({0, 127}, {{ByteDeltaCode::kDifference, 2}}), std::invalid_argument);
  // Two nibble samples fill one byte and leave no low half for the 8 that ends a run, so an even
  // run can stand only at the end of the code; here a third sample is still to come.
  EXPECT_THROW(EncodeByteDeltaCode({0, 0, 0}, {{ByteDeltaCode::kNibbleRun, 2}}), std::invalid_argument);
  // 65528 is -8 from 0, and the second sample of a run sits in a low nibble, where 8 means the end
  // and not -8.
  EXPECT_THROW(EncodeByteDeltaCode({0, 65528}, {{ByteDeltaCode::kNibbleRun, 2}}), std::invalid_argument);
}

// One hand-written block with the samples it must give, listed column after column. The block
// starts with its two lead-in sizes and ends with the byte that gives the last sample, which is
// why positions are compared with block.size().
struct CodeCase {
  const char* name;
  std::uint32_t rows;
  std::uint32_t columns;
  Bytes block;
  Samples samples;
};

TEST(ByteDeltaReader, DecodesEachCode) {
  Bytes run256 = {0x00, 0x00, 0x7F, 0x00};
  Samples words256;
  for (int i = 0; i < 256; ++i) {
    // The last word is 40000 + 3 * 255 = 40765, above the signed 16-bit range but inside the
    // unsigned one.
    words256.push_back(static_cast<std::uint16_t>(40000 + 3 * i));
    testing::AppendInt16(run256, 40000 + 3 * i);
  }
  run256.push_back(0x02);  // a difference from the run's last word
  words256.push_back(static_cast<std::uint16_t>(40000 + 3 * 255 + 2));

  // Differences are added modulo 65536: FF from 0 gives 65535 and 01 brings it back to 0; 82 is
  // -126, so 126 falls to 0 and then to 65410. A nibble byte gives its high half first. In 88 the
  // high half gives 65528, the low half ends the run, and 08 is then an ordinary difference back
  // to 0. In the second 3-row case with two columns, 12 3F 48 gives 1, 3, 6, 5, 9 and 05 gives 14,
  // with 3F spanning the column edge.
  const CodeCase cases[] = {
      {"7F 01 w is 80 w", 2, 1, {0, 0, 0x7F, 0x01, 0x34, 0x12, 0x80, 0x78, 0x56}, {0x1234, 0x5678}},
      {"7F 00 opens 256 literals", 257, 1, run256, words256},
      {"largest 8-bit differences", 3, 1, {0, 0, 0x7E, 0x82, 0x82}, {126, 0, 65410}},
      {"wraps upward", 2, 1, {0, 0, 0x80, 0xFF, 0xFF, 0x01}, {65535, 0}},
      {"wraps downward", 2, 1, {0, 0, 0xFF, 0x01}, {65535, 0}},
      {"nibbles wrap both ways", 3, 1, {0, 0, 0x81, 0xF1, 0x78}, {65535, 0, 7}},
      {"high nibble 8 is -8, low nibble 8 ends the run", 2, 1, {0, 0, 0x81, 0x88, 0x08}, {65528, 0}},
      {"low nibble 8 hands the next byte to the opcodes", 2, 1, {0, 0, 0x81, 0x18, 0x81, 0x28}, {1, 3}},
      {"low nibble 8 before a literal run", 3, 1, {0, 0, 0x81, 0x38, 0x7F, 0x02, 0x01, 0x00, 0x02, 0x00}, {3, 1, 2}},
      {"previous sample carries into the next column",
       2,
       2,
       {0, 0, 0x80, 0x10, 0x00, 0x01, 0x01, 0xFF},
       {16, 17, 18, 17}},
      {"one nibble byte gives the last sample of a column and the first of the next",
       3,
       2,
       {0, 0, 0x81, 0x12, 0x3F, 0x48, 0x05},
       {1, 3, 6, 5, 9, 14}},
      {"a literal run goes on into the next column", 1, 3, {0, 0, 0x7F, 0x03, 1, 0, 2, 0, 3, 0}, {1, 2, 3}},
      {"a one-sample array", 1, 1, {0, 0, 0x80, 0x39, 0x30}, {12345}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteDeltaRead read = ReadByteDeltaFile(c.block, c.rows, c.columns, kTrailer);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_EQ(read.elements, AsElements(c.samples));
    EXPECT_EQ(read.position, c.block.size());
    EXPECT_EQ(read.nextByte, kTrailer[0]);
  }
}

TEST(ByteDeltaReader, LeavesTheStreamAfterTheLastByteItUsed) {
  // Each block's last sample is decoded by its last byte; what follows it is
  // not part of the code however it looks.
  const CodeCase cases[] = {
      {"last sample a literal", 2, 1, {0, 0, 0x01, 0x80, 0x00, 0x01}, {1, 256}},
      {"last sample an 8-bit difference", 2, 1, {0, 0, 0x80, 0x00, 0x01, 0xFF}, {256, 255}},
      {"last sample a high nibble whose low half is never used", 2, 1, {0, 0, 0x01, 0x81, 0x23}, {1, 3}},
      {"last sample a low nibble", 2, 1, {0, 0, 0x81, 0x12}, {1, 3}},
      {"last sample the high nibble of the byte that ends nibble mode", 3, 1, {0, 0, 0x81, 0x12, 0x38}, {1, 3, 6}},
      {"last sample in the middle of a literal run", 1, 2, {0, 0, 0x7F, 0x05, 9, 0, 8, 0}, {9, 8}},
      {"last sample right after an unused lead-in", 1, 1, {1, 2, 0x80, 0x80, 0x04}, {4}},
  };
  // The trailer 80 7F looks like two more opcodes, and the empty one puts the end of the file
  // right after the last sample, where a reader asking for one more byte would find none.
  for (const Bytes& trailer : {kTrailer, Bytes{0x80, 0x7F}, Bytes{}}) {
    for (const CodeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(trailer.size()) + " bytes after it");
      const ByteDeltaRead read = ReadByteDeltaFile(c.block, c.rows, c.columns, trailer);
      EXPECT_EQ(read.code, ErrorCode::kSuccess);
      EXPECT_EQ(read.elements, AsElements(c.samples));
      // For the run that announces 5 words while two samples are wanted, the stop is after 2
      // sizes, 2 opener bytes and 2 words: 8 bytes, with the other three words never asked for.
      EXPECT_EQ(read.position, c.block.size());
      EXPECT_EQ(read.nextByte, trailer.empty() ? -1 : trailer[0]);
      EXPECT_FALSE(read.streamFailed);
    }
  }
}

// Neighbours differ by +1 or, where i % 7 starts over, by -6, so every sample after the first fits
// a difference or either half of a nibble byte. The default start of 100 is within 126 of the
// initial 0, so the first sample fits a difference too.
Samples Ramp(std::size_t count, std::uint16_t start = 100) {
  Samples samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint16_t>(start + i % 7);
  return samples;
}

TEST(ByteDeltaReader, LiteralSplitAcrossABlockEdge) {
  // The block edges of the format's 2048-byte blocks and of the reader's own
  // read-ahead, with every byte of the opener and the word on the edge.
  for (const std::size_t edge : {std::size_t{2048}, kByteDeltaReadAheadBytes}) {
    for (const ByteDeltaCode literal : {ByteDeltaCode::kLiteral, ByteDeltaCode::kLiteralRun}) {
      for (std::size_t shift = 0; shift < 5; ++shift) {
        // This is the index of the literal's high byte, from edge - 2 to edge + 2. At edge 2048
        // and shift 2 the low byte is byte 2047, the last before the edge, and the high byte is
        // 2048, the first after it; at shift 3 a single literal's opcode is the last byte before
        // the edge.
        const std::size_t blockEnd = edge - 2 + shift;  // counted from the first code byte
        SCOPED_TRACE("edge " + std::to_string(edge) + ", run " + std::to_string(literal == ByteDeltaCode::kLiteralRun) +
                     ", low byte at " + std::to_string(blockEnd - 1));
        const std::size_t literalIndex = testing::SplitLiteralSampleIndex(blockEnd, literal);
        // Another 40 samples follow the literal, so decoding has to go on correctly past the edge.
        Samples samples = Ramp(literalIndex + 40);
        // The two bytes of this word differ, so a swapped or repeated half shows up in the sample.
        samples[literalIndex] = 0xBEEF;
        const Bytes code = EncodeByteDeltaCode(samples, testing::SplitLiteralSteps(blockEnd, literal));
        // Confirms that the word lies where the case needs it; a misplaced one would still decode,
        // and the edge would go untested.
        ASSERT_EQ(code[blockEnd - 1], 0xEF);
        ASSERT_EQ(code[blockEnd], 0xBE);
        const ByteDeltaRead read =
            ReadByteDeltaFile(ByteDeltaDataBlock(code), static_cast<std::uint32_t>(samples.size()), 1, kTrailer);
        EXPECT_EQ(read.code, ErrorCode::kSuccess);
        EXPECT_EQ(read.elements, AsElements(samples));
        EXPECT_EQ(read.position, 2 + code.size());
        EXPECT_EQ(read.nextByte, kTrailer[0]);
      }
    }
  }
}

TEST(ByteDeltaReader, SkipsTheLeadIn) {
  const Bytes code = {0x80, 0x10, 0x27, 0x01};
  // The fill bytes are opcodes, so a decoder that began inside the lead-in would go astray. A 0
  // beside a 9 has the product 0 and so no fill at all, while 255 x 255 gives 65025 bytes, the
  // longest lead-in that two size bytes can state.
  for (const ByteDeltaLeadIn leadIn : {ByteDeltaLeadIn{2, 3, 0x80}, ByteDeltaLeadIn{255, 255, 0x7F},
                                       ByteDeltaLeadIn{0, 9, 0x81}, ByteDeltaLeadIn{9, 0, 0x81}}) {
    SCOPED_TRACE(std::to_string(leadIn.a) + " x " + std::to_string(leadIn.b));
    const Bytes block = ByteDeltaDataBlock(code, leadIn);
    const ByteDeltaRead read = ReadByteDeltaFile(block, 2, 1, kTrailer);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_EQ(read.elements, (std::vector<double>{10000, 10001}));
    // For 2 x 3 this is 2 + 6 + 4 = 12.
    EXPECT_EQ(read.position, 2u + leadIn.a * leadIn.b + code.size());
    EXPECT_EQ(read.nextByte, kTrailer[0]);
  }
}

TEST(ByteDeltaReader, CodeShorterThanItsSamplesIsInvalidData) {
  // Every shorter file lacks a byte that some sample needs.
  for (std::size_t length = 0; length < kExampleBlock.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(kExampleBlock.begin(), kExampleBlock.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(ReadByteDeltaFile(cut, 4, 2).code, ErrorCode::kInvalidData);
  }
  // Only the last sample lacks its byte.
  const struct {
    const char* name;
    std::uint32_t rows;
    Bytes block;
  } cases[] = {
      {"lead-in past the end", 1, {3, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"literal without its high byte", 2, {0, 0, 0x05, 0x80, 0x01}},
      {"run without its count", 2, {0, 0, 0x05, 0x7F}},
      {"run of 0 with 255 words", 256, testing::Concat({{0, 0, 0x7F, 0x00}, Bytes(510, 0)})},
      {"nibble opcode without its byte", 2, {0, 0, 0x05, 0x81}},
      {"low nibble 8 without the next opcode", 3, {0, 0, 0x05, 0x81, 0x18}},
      {"one sample more than the code holds", 3, {0, 0, 0x05, 0x01}},
  };
  // In numbers: 3 x 3 asks for 9 lead-in bytes and 8 are there; a count of 0 asks for 256 words
  // and 255 are there; after 05 81 18 the samples 5 and 6 are decoded, but the third has no
  // opcode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadByteDeltaFile(c.block, c.rows, 1).code, ErrorCode::kInvalidData);
  }

  const LoadedData loaded = LoadByteDeltaBufferFile(-4, 4, 2, Bytes(kExampleBlock.begin(), kExampleBlock.end() - 1));
  EXPECT_TRUE(loaded.errorRaised);
  // Searching backwards from position 0 can match only at the start, so this tests the message's
  // prefix and leaves the text after the line break open.
  EXPECT_EQ(loaded.errorMessage.rfind("vexload error #4: Invalid data!\n", 0), 0u) << loaded.errorMessage;
  // Counts whatever the failed load has left alive in the host; nothing may remain.
  EXPECT_EQ(loaded.liveArrays, 0u);
}

TEST(ByteDeltaReader, NoSamplesReadsOnlyTheBlockSizesAndTheLeadIn) {
  // With no sample to decode, a missing size or lead-in byte is no error: the reader takes what is
  // there and stops. The block 2 3 9 9 states six lead-in bytes and holds two, so the position
  // ends at 2 + 2 = 4.
  const struct {
    const char* name;
    Bytes block;
    Bytes trailer;
    std::uint64_t position;
  } cases[] = {
      {"file ends before a", {}, {}, 0},
      {"file ends before b", {4}, {}, 1},
      {"no lead-in", {0, 7}, kTrailer, 2},
      {"lead-in", {2, 3, 9, 9, 9, 9, 9, 9}, kTrailer, 8},
      {"file ends inside the lead-in", {2, 3, 9, 9}, {}, 4},
  };
  // Either size being 0 is enough to leave no samples, so 0 x 3 and 3 x 0 must act as 0 x 0 does.
  for (const auto& [rows, columns] : {std::pair{0u, 3u}, std::pair{3u, 0u}, std::pair{0u, 0u}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rows) + " x " + std::to_string(columns));
      const ByteDeltaRead read = ReadByteDeltaFile(c.block, rows, columns, c.trailer);
      EXPECT_EQ(read.code, ErrorCode::kSuccess);
      EXPECT_EQ(read.position, c.position);
      EXPECT_EQ(read.nextByte, c.trailer.empty() ? -1 : c.trailer[0]);
      EXPECT_FALSE(read.streamFailed);
    }
  }
  // Here the file ends with its header, without even the two size bytes, and still has to load.
  const LoadedData loaded = LoadByteDeltaBufferFile(-4, 0, 5, {});
  EXPECT_FALSE(loaded.errorRaised) << loaded.errorMessage;
  EXPECT_TRUE(loaded.elements.empty());
}

TEST(ByteDeltaReader, LowNibbleAfterTheLastByteOfABlockNeedsNoFurtherByte) {
  // The code fills its blocks exactly; its last byte gives the last two
  // samples, the second from its low four bits with no byte left to take.
  for (const std::size_t codeBytes : {std::size_t{2048}, std::size_t{4096}, kByteDeltaReadAheadBytes}) {
    SCOPED_TRACE(codeBytes);
    // One sample for each byte of code: codeBytes - 2 differences take a byte each, then 0x81 and
    // one nibble byte give two samples. At 2048 that is 2046 + 2 bytes for 2046 + 2 samples.
    const Samples samples = Ramp(codeBytes);
    const Bytes code =
        EncodeByteDeltaCode(samples, {{ByteDeltaCode::kDifference, codeBytes - 2}, {ByteDeltaCode::kNibbleRun, 2}});
    ASSERT_EQ(code.size(), codeBytes);
    for (const Bytes& trailer : {Bytes{}, kTrailer}) {
      const ByteDeltaRead read =
          ReadByteDeltaFile(ByteDeltaDataBlock(code), static_cast<std::uint32_t>(codeBytes), 1, trailer);
      EXPECT_EQ(read.code, ErrorCode::kSuccess);
      EXPECT_EQ(read.elements, AsElements(samples));
      EXPECT_EQ(read.position, 2 + codeBytes);
      EXPECT_EQ(read.nextByte, trailer.empty() ? -1 : trailer[0]);
    }
    // The division has to come out even: 16 x 128 holds the 2048 samples, while a count that is no
    // multiple of 16 would not fit the shape.
    const LoadedData loaded =
        LoadByteDeltaBufferFile(-4, 16, static_cast<std::int64_t>(codeBytes / 16), ByteDeltaDataBlock(code));
    EXPECT_FALSE(loaded.errorRaised) << loaded.errorMessage;
    EXPECT_EQ(loaded.elements, AsElements(samples));
  }
}

// Samples over the whole 16-bit range, with jumps of every code's size, and
// more of them than the reader converts at a time.
Samples MixedSamples(std::size_t count) {
  // A fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  Samples samples(count);
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    switch (random() % 4) {
      case 0: value = static_cast<std::uint16_t>(random()); break;
      // 0 to 299 lies on both sides of 255, the largest value a uint8 element can take.
      case 1: value = static_cast<std::uint16_t>(random() % 300); break;
      // Steps of -7 to 7, the range that either half of a nibble byte can hold. The cast wraps the
      // sum to 16 bits.
      case 2: value = static_cast<std::uint16_t>(value + random() % 15 - 7); break;
      default: value = static_cast<std::uint16_t>(value + random() % 200 - 100); break;
    }
    samples[i] = value;
  }
  // Overwritten after the draw, so that the edges are present whatever was drawn: 255 is the last
  // value that fits a uint8 element and 256 the first that does not. count has to be at least 3.
  samples[0] = 255;
  samples[1] = 256;
  samples[2] = 65535;
  return samples;
}

TEST(ByteDeltaReader, StoresSamplesIntoEveryClass) {
  const std::uint32_t rows = 101;
  const std::uint32_t columns = 97;
  const Samples samples = MixedSamples(std::size_t{rows} * columns);
  const Bytes block = ByteDeltaDataBlock(EncodeByteDeltaWell(samples));
  const struct {
    host::mxClassID classId;
    // The header's format value that has to make a whole load choose classId.
    std::int32_t bufferFormat;
  } classes[] = {
      {host::mxUINT16_CLASS, -4}, {host::mxUINT8_CLASS, -2}, {host::mxSINGLE_CLASS, -3}, {host::mxDOUBLE_CLASS, -5}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.classId);
    std::vector<double> expected = AsElements(samples);
    if (c.classId == host::mxUINT8_CLASS) {
      // Storing into uint8 saturates: 256 becomes 255, not 0. The other three classes hold each
      // 16-bit value exactly.
      for (double& element : expected) element = std::min(element, 255.0);
    }
    const ByteDeltaRead read = ReadByteDeltaFile(block, rows, columns, kTrailer, c.classId);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_EQ(read.elements, expected);
    EXPECT_EQ(read.position, block.size());
    EXPECT_EQ(read.nextByte, kTrailer[0]);

    const LoadedData loaded = LoadByteDeltaBufferFile(c.bufferFormat, rows, columns, block);
    EXPECT_FALSE(loaded.errorRaised) << loaded.errorMessage;
    EXPECT_EQ(loaded.classId, c.classId);
    EXPECT_EQ(loaded.elements, expected);
  }
}

// An image as a camera gives it: a smooth gradient with noise.
Samples GradientImage(std::uint32_t rows, std::uint32_t columns) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 1.2);
  Samples samples(std::size_t{rows} * columns);
  for (std::uint32_t c = 0; c < columns; ++c) {
    for (std::uint32_t j = 0; j < rows; ++j) {
      // Down a column the smooth part rises by 0.5 to 2.5 a row, which suits nibble runs as long
      // as the noise stays small. From the foot of one column to the top of the next it drops by
      // far more, about 1490 with 1000 rows, and that needs a literal.
      const double value = 1000.0 + 1.5 * j + 3.0 * c + 40.0 * std::sin(j / 40.0) + noise(random);
      // The index puts the samples in column order, the order in which they are coded. The clamp
      // comes before the cast because converting a double outside the target's range is undefined.
      samples[std::size_t{c} * rows + j] = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
    }
  }
  return samples;
}

// The lengths in steps add up to samples.size(), so the pair can go straight to
// EncodeByteDeltaCode.
struct StatedCode {
  Samples samples;
  std::vector<ByteDeltaStep> steps;
};

// Samples and the steps that code them, each step's kind and length drawn at
// random and its samples drawn to fit it.
StatedCode RandomCode(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  StatedCode stated;
  std::uint16_t value = 0;  // the previous sample of the first
  auto add = [&](int difference) {
    value = static_cast<std::uint16_t>(value + difference);
    stated.samples.push_back(value);
  };
  // Both ends are included: the + 1 lets between(-8, 7) draw from 16 values.
  auto between = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
  };
  // Each length is cut to the samples left, so the last step ends exactly at count.
  while (stated.samples.size() < count) {
    const std::size_t left = count - stated.samples.size();
    const auto kind = static_cast<ByteDeltaCode>(random() % 4);
    std::size_t length = 1;
    switch (kind) {
      case ByteDeltaCode::kLiteral: length = std::min<std::size_t>(left, 1 + random() % 3); break;
      case ByteDeltaCode::kLiteralRun:
        // Half of the draws go straight for 256, the length whose count byte is 0; drawn evenly
        // from 1 to 256 it would be rare.
        length = std::min<std::size_t>(left, random() % 2 ? 256 : 1 + random() % 256);
        break;
      case ByteDeltaCode::kDifference: length = std::min<std::size_t>(left, 1 + random() % 20); break;
      case ByteDeltaCode::kNibbleRun:
        length = std::min<std::size_t>(left, 1 + random() % 60);
        // An even run has no low nibble free for its closing 8, so it is shortened by one, 60 to
        // 59 for example, unless it reaches the end of the code, where no closing 8 is needed.
        if (length % 2 == 0 && length != left) --length;
        break;
    }
    for (std::size_t i = 0; i < length; ++i) {
      switch (kind) {
        case ByteDeltaCode::kLiteral:
        case ByteDeltaCode::kLiteralRun:
          value = static_cast<std::uint16_t>(random());
          stated.samples.push_back(value);
          break;
        case ByteDeltaCode::kDifference: add(between(-126, 126)); break;
        // Even positions go into the high nibble, which can hold -8; odd ones go into the low
        // nibble, where the same four bits would end the run.
        case ByteDeltaCode::kNibbleRun: add(i % 2 == 0 ? between(-8, 7) : between(-7, 7)); break;
      }
    }
    stated.steps.push_back({kind, length});
  }
  return stated;
}

TEST(ByteDeltaReader, RoundTripsLargeImages) {
  struct Image {
    const char* name;
    std::uint32_t rows;
    std::uint32_t columns;
    Samples samples;
    Bytes code;
  };
  std::vector<Image> images;
  Samples gradient = GradientImage(1000, 700);
  // The code has to be made before the next line moves the samples away.
  Bytes gradientCode = EncodeByteDeltaWell(gradient);
  images.push_back({"gradient with noise", 1000, 700, std::move(gradient), std::move(gradientCode)});
  // The extremes of shape: 1 x 30001 has a column edge after each sample but the last, 30001 x 1
  // has none.
  const std::pair<std::uint32_t, std::uint32_t> shapes[] = {{1000, 70}, {1, 30001}, {30001, 1}, {257, 255}};
  std::uint32_t seed = 1;
  for (const auto& [rows, columns] : shapes) {
    StatedCode stated = RandomCode(std::size_t{rows} * columns, seed++);
    Bytes code = EncodeByteDeltaCode(stated.samples, stated.steps);
    images.push_back({"random codes", rows, columns, std::move(stated.samples), std::move(code)});
  }
  for (const Image& image : images) {
    SCOPED_TRACE(std::string(image.name) + " " + std::to_string(image.rows) + " x " + std::to_string(image.columns));
    // 17 * 3 = 51 lead-in bytes, each of them the nibble opcode.
    const Bytes block = ByteDeltaDataBlock(image.code, {17, 3, 0x81});
    const ByteDeltaRead read = ReadByteDeltaFile(block, image.rows, image.columns, kTrailer);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_TRUE(read.elements == AsElements(image.samples));
    EXPECT_EQ(read.position, block.size());
    EXPECT_EQ(read.nextByte, kTrailer[0]);
  }
  // A smooth image codes to about one byte for two samples.
  EXPECT_LT(images[0].code.size(), images[0].samples.size() * 3 / 4);
}

// The decoder may have written the two slots after its last sample; nothing
// after them is touched.
TEST(ByteDeltaReader, CodeCutShortKeepsTheSamplesDecodedAndZerosAfterThem) {
  // Nibble runs, differences and literals, cut after every byte.
  const Samples samples = GradientImage(200, 3);
  const Bytes block = ByteDeltaDataBlock(EncodeByteDeltaWell(samples));
  // Starting at 3 leaves at least one byte of code after the two sizes; stopping short of
  // block.size() takes at least the last byte away, so each cut has to fail.
  for (std::size_t length = 3; length < block.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
    const ByteDeltaRead read = ReadByteDeltaFile(cut, 200, 3);
    ASSERT_EQ(read.code, ErrorCode::kInvalidData);
    // Counts the matching prefix. The gradient's values lie around 1000 and above, so an element
    // still at 0 cannot pass for a decoded sample.
    std::size_t decoded = 0;
    while (decoded < samples.size() && read.elements[decoded] == samples[decoded]) ++decoded;
    ASSERT_LT(decoded, samples.size());
    // If 10 samples match, elements 10 and 11 are passed over and those from 12 on have to be 0.
    for (std::size_t i = decoded + 2; i < samples.size(); ++i) ASSERT_EQ(read.elements[i], 0.0) << "element " << i;
  }
}

TEST(ByteDeltaDecoder, CarriesItsStateAcrossBuffersOfAnySize) {
  const StatedCode stated = RandomCode(5000, 99);
  const Bytes code = EncodeByteDeltaCode(stated.samples, stated.steps);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
    SCOPED_TRACE(piece);
    // Buffers of `piece` new bytes after what the decoder left unused, and
    // room for at most 7 samples a call.
    Samples decoded(stated.samples.size());
    // One state serves the whole code, so the previous sample and a run still open have to survive
    // from call to call.
    ByteDeltaDecoderState state;
    Bytes buffer;
    std::size_t next = 0;
    std::size_t produced = 0;
    while (produced < decoded.size() && next < code.size()) {
      const std::size_t take = std::min(piece, code.size() - next);
      buffer.insert(buffer.end(), code.begin() + static_cast<std::ptrdiff_t>(next),
                    code.begin() + static_cast<std::ptrdiff_t>(next + take));
      next += take;
      ByteDeltaDecodeProgress progress;
      std::size_t room = 0;
      // A call that filled its room may have more to give from the same bytes, so the decoder is
      // called again before another piece is added.
      do {
        // The cap also makes calls end for lack of room while input is left, the other way in
        // which a call can stop.
        room = std::min<std::size_t>(7, decoded.size() - produced);
        progress = DecodeByteDeltaSamples(state, buffer.data(), buffer.size(), decoded.data() + produced, room);
        if (progress.samplesProduced < room) {
          // Fewer samples than room means that the input ran out. At most a single byte may then
          // be left over, enough for the low byte of a word still lacking its high byte.
          ASSERT_LE(buffer.size() - progress.bytesUsed, 1u);
        }
        // Unused bytes stay at the front, so the next piece is appended right after them and the
        // code keeps its order.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(progress.bytesUsed));
        produced += progress.samplesProduced;
      } while (progress.samplesProduced == room && produced < decoded.size());
    }
    EXPECT_EQ(produced, decoded.size());
    EXPECT_TRUE(decoded == stated.samples);
    // The last sample takes the last byte, so none of the code may be left.
    EXPECT_TRUE(buffer.empty());
  }
}

}  // namespace
}  // namespace vexload
