#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "host/mex/owned_array.h"
#include "readers/data_block.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/inflate_reference.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::EncodeZlibBlock;
using testing::SampleClass;
using testing::ZlibBlockOptions;

constexpr std::uint8_t kTrailer = 0x5A;

struct DeflateRead {
  ErrorCode code;
  std::uint64_t position;
  Bytes arrayBytes;
  int nextByte;  // -1 when the stream has nothing more
};

Bytes RandomBytes(std::size_t count, std::uint32_t seed, unsigned significantBitsOfWord);

bool operator==(const DeflateRead& a, const DeflateRead& b) {
  return a.code == b.code && a.position == b.position && a.arrayBytes == b.arrayBytes && a.nextByte == b.nextByte;
}

using DeflateReadFunction = std::function<ErrorCode(InputStream&, const DataView&)>;

ErrorCode ReadDeflateBlock(InputStream& stream, const DataView& view) {
  return testing::ReadBlock(stream, Packing::kDeflate, view).code;
}

// A reader straight on a file that holds the contents and nothing else.
DeflateRead ReadDeflateFile(const Bytes& contents, host::mxClassID classId, std::uint32_t rows, std::uint32_t columns,
                            bool measurable = true, const DeflateReadFunction& reader = ReadDeflateBlock) {
  host::MemoryHost host;
  testing::TempFile file(contents);
  InputStream stream;
  EXPECT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  if (!measurable) stream.size = kUnknownSize;  // as a pipe is
  host::OwnedArray array = testing::MakeArray(classId, rows, columns);
  EXPECT_NE(array, nullptr);
  const ErrorCode code = reader(stream, testing::ViewOf(array.get()));
  const auto* data = static_cast<const std::uint8_t*>(host::mxGetData(array.get()));
  DeflateRead read{code, stream.position, Bytes(data, data + host::DataBytes(array.get())), -1};
  std::uint8_t next = 0;
  if (ReadBytes(stream, &next, 1, {}) == 1) read.nextByte = next;
  return read;
}

ZlibBlockOptions BrokenCheck() {
  ZlibBlockOptions options;
  options.breakAdler32 = true;
  return options;
}

ZlibBlockOptions Truncated(std::size_t bytes) {
  ZlibBlockOptions options;
  options.truncatedBytes = bytes;
  return options;
}

ZlibBlockOptions StatedLength(std::uint32_t length) {
  ZlibBlockOptions options;
  options.statedLength = length;
  return options;
}

ZlibBlockOptions Fastest() {
  ZlibBlockOptions options;
  options.level = 1;
  return options;
}

Bytes WithTrailer(const Bytes& block) { return testing::Concat({block, Bytes{kTrailer}}); }

Bytes Prefix(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(DeflateReader, SingleArrayFromItsInflatedBytes) {
  const Bytes block = EncodeZlibBlock({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40});
  const DeflateRead read = ReadDeflateFile(block, host::mxSINGLE_CLASS, 2, 1);
  ASSERT_EQ(read.code, ErrorCode::kSuccess);
  float values[2];
  std::memcpy(values, read.arrayBytes.data(), sizeof values);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 2.0f);
}

struct BlockCase {
  const char* name;
  Bytes contents;
  ErrorCode code;
  std::optional<Bytes> arrayBytes;  // checked when given
  std::uint64_t position;
  int nextByte;
};

// A uint16 array of 3 x 2: twelve bytes.
TEST(DeflateReader, StreamsAndTheirOutcomes) {
  const Bytes samples = testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4, 5, 6});
  const Bytes exact = EncodeZlibBlock(samples);
  const Bytes shorter = EncodeZlibBlock(Prefix(samples, 8));
  const Bytes longer = EncodeZlibBlock(testing::Concat({samples, Bytes{7, 0}}));
  const Bytes brokenCheck = EncodeZlibBlock(samples, BrokenCheck());
  const Bytes cutInData = EncodeZlibBlock(samples, Truncated(8));
  const Bytes cutCheckFull = EncodeZlibBlock(samples, Truncated(2));
  const Bytes cutCheckShort = EncodeZlibBlock(Prefix(samples, 8), Truncated(2));
  const std::uint32_t streamSize = static_cast<std::uint32_t>(exact.size() - 4);
  // The file ends before the stated length: zlib gets only the bytes present.
  const Bytes wholeStreamAtFileEnd = EncodeZlibBlock(samples, StatedLength(streamSize + 10));
  const Bytes fileCutInStream = Prefix(exact, exact.size() - 8);
  const Bytes farBeyondFile = EncodeZlibBlock(samples, StatedLength(0xFFFFFFFF));
  const Bytes farBeyondCut = Prefix(farBeyondFile, farBeyondFile.size() - 8);
  const Bytes noStream = {0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
  const Bytes zeros = testing::EncodeRawSamples(SampleClass::kUint16, {0, 0, 0, 0, 0, 0});

  const BlockCase cases[] = {
      {"length 0", WithTrailer({0, 0, 0, 0}), ErrorCode::kInvalidData, zeros, 4, kTrailer},
      {"exact", WithTrailer(exact), ErrorCode::kSuccess, samples, exact.size(), kTrailer},
      {"shorter: the rest stays 0", WithTrailer(shorter), ErrorCode::kSuccess,
       testing::Concat({Prefix(samples, 8), Bytes(4, 0)}), shorter.size(), kTrailer},
      {"longer", WithTrailer(longer), ErrorCode::kUnknownError, std::nullopt, longer.size(), kTrailer},
      {"broken Adler-32", WithTrailer(brokenCheck), ErrorCode::kInvalidData, std::nullopt, brokenCheck.size(),
       kTrailer},
      {"cut inside the deflate data", WithTrailer(cutInData), ErrorCode::kInvalidData, std::nullopt, cutInData.size(),
       kTrailer},
      {"cut in the check, room left", WithTrailer(cutCheckShort), ErrorCode::kInvalidData, std::nullopt,
       cutCheckShort.size(), kTrailer},
      // zlib cannot tell this from data that overflow the array: Z_BUF_ERROR.
      {"cut in the check, array full", WithTrailer(cutCheckFull), ErrorCode::kUnknownError, samples,
       cutCheckFull.size(), kTrailer},
      {"length beyond a whole stream", wholeStreamAtFileEnd, ErrorCode::kSuccess, samples, wholeStreamAtFileEnd.size(),
       -1},
      {"length far beyond a whole stream", farBeyondFile, ErrorCode::kSuccess, samples, farBeyondFile.size(), -1},
      {"file cut inside the stream", fileCutInStream, ErrorCode::kInvalidData, std::nullopt, fileCutInStream.size(),
       -1},
      {"length far beyond a cut stream", farBeyondCut, ErrorCode::kInvalidData, std::nullopt, farBeyondCut.size(), -1},
      {"length cut by the file end", {0x10, 0x00}, ErrorCode::kInvalidData, zeros, 2, -1},
      {"no zlib stream", WithTrailer(noStream), ErrorCode::kInvalidData, std::nullopt, noStream.size(), kTrailer},
  };
  for (const bool measurable : {true, false}) {
    for (const BlockCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (measurable ? "" : ", file not measurable"));
      const DeflateRead read = ReadDeflateFile(c.contents, host::mxUINT16_CLASS, 3, 2, measurable);
      EXPECT_EQ(read.code, c.code);
      if (c.arrayBytes) {
        EXPECT_EQ(read.arrayBytes, *c.arrayBytes);
      }
      EXPECT_EQ(read.position, c.position);
      EXPECT_EQ(read.nextByte, c.nextByte);
    }
  }
}

// The reader inflates piece by piece what the one-shot reader it replaced
// handed to `uncompress` whole; with pieces of a few bytes every end state of
// inflate is met at a piece boundary somewhere.
TEST(DeflateReader, PiecesGiveTheOneShotAnswer) {
  const Bytes samples = testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4, 5, 6});
  const Bytes longer = testing::Concat({samples, samples});
  const Bytes shorter = Prefix(samples, 6);
  const Bytes noisy = RandomBytes(3000, 7, 16);
  ZlibBlockOptions stored;
  stored.level = 0;
  const Bytes blocks[] = {
      EncodeZlibBlock(samples),
      EncodeZlibBlock(shorter),
      EncodeZlibBlock(longer),
      EncodeZlibBlock(samples, stored),
      EncodeZlibBlock(longer, stored),
      EncodeZlibBlock(samples, BrokenCheck()),
      EncodeZlibBlock(longer, BrokenCheck()),
      EncodeZlibBlock(samples, Truncated(1)),
      EncodeZlibBlock(samples, Truncated(3)),
      EncodeZlibBlock(samples, Truncated(6)),
      EncodeZlibBlock(shorter, Truncated(2)),
      EncodeZlibBlock(longer, Truncated(2)),
      EncodeZlibBlock(samples, StatedLength(5)),
      EncodeZlibBlock(samples, StatedLength(40)),
      EncodeZlibBlock(noisy),
      EncodeZlibBlock(noisy, Truncated(300)),
      testing::Concat({EncodeZlibBlock(samples), Bytes(9, 0xEE)}),  // bytes after the stream's end
      {0, 0, 0, 0},
      {0x06, 0x00, 0x00, 0x00, 0x78, 0xBB, 0x00, 0x00, 0x00, 0x01},  // asks for a preset dictionary
  };
  // The last of them states the whole file, trailer and all, as its stream.
  Bytes trailing = EncodeZlibBlock(samples);
  trailing[0] = static_cast<std::uint8_t>(trailing.size() - 4 + 1);
  struct ArrayShape {
    host::mxClassID classId;
    std::uint32_t rows;
    std::uint32_t columns;
  };
  const ArrayShape arrays[] = {
      {host::mxUINT16_CLASS, 3, 2}, {host::mxUINT8_CLASS, 11, 1},    {host::mxUINT8_CLASS, 13, 1},
      {host::mxDOUBLE_CLASS, 0, 2}, {host::mxSINGLE_CLASS, 2000, 1},
  };
  const InflatePieces pieces[] = {{1, 1}, {1, UINT_MAX}, {2, 3}, {5, 258}, {64 << 10, 1}, {}};
  std::vector<Bytes> files;
  for (const Bytes& block : blocks) files.push_back(WithTrailer(block));
  files.push_back(WithTrailer(trailing));
  files.push_back(EncodeZlibBlock(samples, StatedLength(40)));
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const ArrayShape& shape : arrays) {
      for (const bool measurable : {true, false}) {
        const DeflateRead oneShot =
            ReadDeflateFile(files[f], shape.classId, shape.rows, shape.columns, measurable, ReadDeflateOneShot);
        for (const InflatePieces& piece : pieces) {
          SCOPED_TRACE(::testing::Message()
                       << "file " << f << ", array " << shape.rows << " x " << shape.columns << ", pieces "
                       << piece.inputBytes << " / " << piece.outputBytes << (measurable ? "" : ", not measurable"));
          const DeflateRead streamed =
              ReadDeflateFile(files[f], shape.classId, shape.rows, shape.columns, measurable,
                              [&piece](InputStream& stream, const DataView& view) {
                                return testing::ReadBlock(stream, Packing::kDeflate, view, piece).code;
                              });
          EXPECT_TRUE(streamed == oneShot)
              << "code " << static_cast<int>(streamed.code) << " / " << static_cast<int>(oneShot.code) << ", position "
              << streamed.position << " / " << oneShot.position;
        }
      }
    }
  }
}

TEST(DeflateReader, EmptyArrayTakesAnEmptyStream) {
  const Bytes block = EncodeZlibBlock({});
  const DeflateRead read = ReadDeflateFile(WithTrailer(block), host::mxDOUBLE_CLASS, 0, 4);
  EXPECT_EQ(read.code, ErrorCode::kSuccess);
  EXPECT_EQ(read.position, block.size());
  // Output for an array without room is rejected; zlib reports it for an
  // empty destination as damaged data, not as a full one.
  EXPECT_EQ(ReadDeflateFile(WithTrailer(EncodeZlibBlock(Bytes(16, 1))), host::mxDOUBLE_CLASS, 4, 0).code,
            ErrorCode::kInvalidData);
}

Bytes FromHex(const char* hex) {
  Bytes bytes;
  for (const char* c = hex; *c != 0; ++c) {
    if (*c == ' ') continue;
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(c, 2), nullptr, 16)));
    ++c;
  }
  return bytes;
}

struct FormatRuleCase {
  const char* rule;
  const char* stream;        // hex
  std::uint32_t arrayBytes;  // what a lenient inflater would make of it
};

// Streams built bit by bit, each breaking one rule of the zlib format (RFC
// 1950) or of deflate (RFC 1951) and otherwise sound, Adler-32 included: every
// one is "Invalid data!". Other inflaters take some of them (libdeflate the
// fixed code's symbols 286, 287 and distances 30, 31 and the overlong repeat;
// ISA-L the window sizes above 32 KiB and the incomplete codes), which is why
// the library stays with zlib: bench/RESULTS.md.
TEST(DeflateReader, StreamsTheFormatsForbidAreInvalidData) {
  const FormatRuleCase valid[] = {
      {"one literal, fixed code", "78 01 73 04 00 00 42 00 42", 1},
      {"one literal, complete dynamic codes", "78 01 05 c0 81 00 00 00 00 00 90 36 ff 53 08 00 42 00 42", 1},
  };
  const FormatRuleCase forbidden[] = {
      {"header check", "78 00 03 00 00 00 00 01", 0},
      {"compression method 7", "77 09 03 00 00 00 00 01", 0},
      {"window size CINFO 8", "88 1c 73 04 00 00 42 00 42", 1},
      {"window size CINFO 15", "f8 00 03 00 00 00 00 01", 0},
      {"preset dictionary", "78 20 00 00 00 01 03 00 00 00 00 01", 0},
      {"stored block NLEN not ~LEN", "78 01 01 01 00 00 00 41 00 42 00 42", 1},
      {"block type 3", "78 01 07 00 00 00 01", 0},
      {"HLIT 287", "78 01 f5 c0 81 08 00 00 00 00 20 b6 fd a5 36 59 00 42 00 42", 1},
      {"incomplete code-length code", "78 01 05 c0 01 01 00 00 00 00 20 6d f8 37 05 02 00 42 00 42", 1},
      {"repeat past the HLIT + HDIST lengths", "78 01 05 c0 85 00 00 00 00 00 20 b6 fc a5 1a 01 00 42 00 42", 1},
      {"no end-of-block code", "78 01 05 c0 81 08 00 00 00 00 20 b6 f7 97 1a 00 42 00 42", 1},
      {"over-subscribed literal/length code", "78 01 05 c0 81 08 00 00 00 00 20 b6 f7 87 7a 01 00 42 00 42", 1},
      {"incomplete literal/length code", "78 01 05 c0 81 00 00 00 00 80 20 b6 fd a5 0e 01 00 42 00 42", 1},
      {"incomplete distance code of two codes", "78 01 05 c1 81 00 00 00 00 80 20 b6 fc a5 7a 01 00 42 00 42", 1},
      {"fixed code length symbol 286", "78 01 73 1c 03 00 67 f8 41 c4", 259},
      {"fixed code length symbol 287", "78 01 73 1c 07 00 67 f8 41 c4", 259},
      {"fixed code distance symbol 30", "78 01 73 04 3e 00 02 8e 01 05", 4},
      {"fixed code distance symbol 31", "78 01 73 04 7e 00 02 8e 01 05", 4},
      {"distance too far back", "78 01 73 04 42 00 02 8e 01 05", 4},
      {"Adler-32", "78 01 73 04 00 00 42 00 43", 1},
  };
  auto read = [](const FormatRuleCase& c) {
    const Bytes stream = FromHex(c.stream);
    Bytes block(4);
    testing::PutInt32(block, 0, static_cast<std::int64_t>(stream.size()));
    return ReadDeflateFile(WithTrailer(testing::Concat({block, stream})), host::mxUINT8_CLASS, c.arrayBytes, 1);
  };
  for (const FormatRuleCase& c : valid) {
    SCOPED_TRACE(c.rule);
    const DeflateRead result = read(c);
    EXPECT_EQ(result.code, ErrorCode::kSuccess);
    EXPECT_EQ(result.arrayBytes, Bytes{'A'});
  }
  for (const FormatRuleCase& c : forbidden) {
    SCOPED_TRACE(c.rule);
    const DeflateRead result = read(c);
    EXPECT_EQ(result.code, ErrorCode::kInvalidData);
    EXPECT_EQ(result.position, 4 + FromHex(c.stream).size());
    EXPECT_EQ(result.nextByte, kTrailer);
  }
}

struct ClassCase {
  host::mxClassID classId;
  SampleClass sampleClass;
  std::vector<double> samples;
};

TEST(DeflateReader, InflatesIntoEveryClass) {
  const ClassCase cases[] = {
      {host::mxUINT8_CLASS, SampleClass::kUint8, {0, 1, 127, 128, 255, 7}},
      {host::mxUINT16_CLASS, SampleClass::kUint16, {1, 2, 3, 4, 5, 65535}},
      {host::mxSINGLE_CLASS, SampleClass::kSingle, {1.0, -2.5, 0.1f, 1e30f, -0.0, 3}},
      {host::mxDOUBLE_CLASS, SampleClass::kDouble, {0.1, -1e300, 2, 3, 4, 5}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.classId);
    const Bytes raw = testing::EncodeRawSamples(c.sampleClass, c.samples);
    const DeflateRead read = ReadDeflateFile(WithTrailer(EncodeZlibBlock(raw)), c.classId, 3, 2);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_EQ(read.arrayBytes, raw);
  }
}

Bytes RandomBytes(std::size_t count, std::uint32_t seed, unsigned significantBitsOfWord) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  const auto mask = static_cast<std::uint16_t>((1u << significantBitsOfWord) - 1);
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const auto word = static_cast<std::uint16_t>(random() & mask);
    bytes[i] = static_cast<std::uint8_t>(word);
    bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  return bytes;
}

// Streams of more than a megabyte also grow the buffer of an unmeasured file.
TEST(DeflateReader, LargeImagesRoundTrip) {
  struct LargeCase {
    host::mxClassID classId;
    std::size_t elementSize;
    unsigned significantBits;
    bool measurable;
  };
  const LargeCase cases[] = {
      {host::mxUINT16_CLASS, 2, 12, true},
      {host::mxUINT16_CLASS, 2, 16, false},
      {host::mxSINGLE_CLASS, 4, 16, true},
  };
  std::uint32_t seed = 1;
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.classId);
    const Bytes raw = RandomBytes(1000 * 700 * c.elementSize, seed++, c.significantBits);
    const Bytes block = EncodeZlibBlock(raw, Fastest());
    const DeflateRead read = ReadDeflateFile(WithTrailer(block), c.classId, 1000, 700, c.measurable);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_TRUE(read.arrayBytes == raw);
    EXPECT_EQ(read.position, block.size());
    EXPECT_EQ(read.nextByte, kTrailer);
  }
}

testing::BufferHeaderFields DeflateFields(std::int32_t format, std::int64_t x, std::int64_t y) {
  testing::BufferHeaderFields fields;
  fields.packType = 2;
  fields.bufferFormat = format;
  fields.sizeX = x;
  fields.sizeY = y;
  return fields;
}

TEST(DeflateReader, BufferFiles) {
  const ClassCase cases[] = {
      {host::mxUINT8_CLASS, SampleClass::kUint8, {0, 1, 127, 128, 255, 7}},
      {host::mxUINT16_CLASS, SampleClass::kUint16, {1, 2, 3, 4, 5, 65535}},
      {host::mxSINGLE_CLASS, SampleClass::kSingle, {1.0, -2.5, 0.1f, 1e30f, -0.0, 3}},
      {host::mxDOUBLE_CLASS, SampleClass::kDouble, {0.1, -1e300, 2, 3, 4, 5}},
  };
  const std::int32_t formats[] = {-2, -4, -20, -5};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ClassCase& c = cases[i];
    SCOPED_TRACE(formats[i]);
    const Bytes raw = testing::EncodeRawSamples(c.sampleClass, c.samples);
    host::MemoryHost host;
    testing::TempFile file(
        testing::Concat({testing::EncodeBufferHeader(DeflateFields(formats[i], 3, 2)), EncodeZlibBlock(raw)}));
    const host::CallOutcome outcome = testing::LoadPath(host, file.Path());
    ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
    const host::mxArray* data = host::GetField(outcome.result, "Data");
    EXPECT_EQ(host::ClassOf(data), c.classId);
    ASSERT_EQ(host::DataBytes(data), raw.size());
    EXPECT_EQ(std::memcmp(host::mxGetData(data), raw.data(), raw.size()), 0);
    host::mxDestroyArray(outcome.result);
  }
}

TEST(DeflateReader, BufferFileFailures) {
  const Bytes samples = testing::EncodeRawSamples(SampleClass::kUint16, {1, 2, 3, 4, 5, 6});
  const struct {
    const char* name;
    Bytes block;
    const char* message;
  } cases[] = {
      {"broken Adler-32", EncodeZlibBlock(samples, BrokenCheck()), "vexload error #4: Invalid data!"},
      {"length far beyond a cut stream", Prefix(EncodeZlibBlock(samples, StatedLength(0xFFFFFFF0)), 12),
       "vexload error #4: Invalid data!"},
      {"longer than the array", EncodeZlibBlock(testing::Concat({samples, samples})),
       "vexload error #5: Unknown error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::MemoryHost host;
    testing::TempFile file(testing::Concat({testing::EncodeBufferHeader(DeflateFields(-4, 3, 2)), c.block}));
    const host::CallOutcome outcome = testing::LoadPath(host, file.Path());
    ASSERT_TRUE(outcome.errorRaised);
    EXPECT_EQ(outcome.errorMessage.rfind(c.message, 0), 0u) << outcome.errorMessage;
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

}  // namespace
}  // namespace vexload
