/*
 * Checks the reader that unpacks blocks of 8-bit and 12-bit samples, stored column by column, into
 * arrays of several element classes. Most tests build samples, pack them with the test encoder,
 * write the bytes to a temporary file and compare what the reader stores with the samples they
 * began from. Two hand-written tests pin the byte layout itself, so that reader and encoder cannot
 * merely agree with each other. The last two tests put a header before the block and go through
 * the whole load path instead of calling the reader directly. Failure cases cut the bytes short or
 * start from a stream that has already failed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "host/mex/owned_array.h"
#include "readers/data_block.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::ElementsOf;

using testing::Bytes;
using testing::Samples;

// Differs from the 0xEE fill that Encode uses, so a reader that stops before the last fill byte
// shows up as a next byte of 0xEE instead of this value.
constexpr std::uint8_t kTrailer = 0x5A;

// Gives the expected array contents as doubles, the form in which ElementsOf results are compared.
// Only the 8-bit class saturates: a sample of 300 becomes 255, not 300 mod 256 = 44. The other
// classes used here hold every 16-bit sample exactly.
std::vector<double> AsElements(const Samples& samples, host::mxClassID classId = host::mxUINT16_CLASS) {
  std::vector<double> elements;
  for (const std::uint16_t sample : samples) {
    elements.push_back(classId == host::mxUINT8_CLASS ? std::min<std::uint16_t>(sample, 255) : sample);
  }
  return elements;
}

// What one direct read leaves behind. The elements are captured on failure too, so a test must
// look at the code before it relies on them. The next byte is an int so that -1 cannot be confused
// with a real byte 0xFF.
struct PackedRead {
  ErrorCode code;
  std::uint64_t position;
  std::vector<double> elements;
  int nextByte;  // -1 when the stream has nothing more
};

// Any bit count other than 8 selects the 12-bit packing, so callers must pass 8 or 12. Only the
// error code is returned; the stream keeps the new position for the caller to look at.
ErrorCode ReadPacked(InputStream& stream, const host::mxArray* array, int bitsPerSample) {
  return testing::ReadBlock(stream, bitsPerSample == 8 ? Packing::kPacked8 : Packing::kPacked12, testing::ViewOf(array))
      .code;
}

// The packed reader straight on a file that holds the contents and nothing else.
PackedRead ReadPackedFile(const Bytes& contents, int bitsPerSample, host::mxClassID classId, std::uint32_t rows,
                          std::uint32_t columns) {
  // Declared first so that it is destroyed last, after the array made below.
  host::MemoryHost host;
  testing::TempFile file(contents);
  InputStream stream;
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  host::OwnedArray array = testing::MakeArray(classId, rows, columns);
  EXPECT_NE(array, nullptr);
  // Initializers in braces run from left to right, so the position and the elements are taken
  // after the read. With parentheses the order would not be guaranteed, and the position could be
  // the one before the block.
  PackedRead read{ReadPacked(stream, array.get(), bitsPerSample), stream.position, ElementsOf(array.get()), -1};
  std::uint8_t next = 0;
  // This probe moves the stream by a byte, so it has to come after the position was saved.
  if (ReadBytes(stream, &next, 1, {}) == 1) read.nextByte = next;
  return read;
}

// One known byte after the block shows whether the reader stops exactly at its end: reading too
// far would lose it, stopping early would leave a byte of the block in its place.
Bytes WithTrailer(const Bytes& block) { return testing::Concat({block, Bytes{kTrailer}}); }

// Samples that use the whole range each place allows: 8 bits, 12 bits in a
// group, 16 bits in the tail words of a 12-bit column.
Samples PatternSamples(int bitsPerSample, std::size_t rows, std::size_t columns) {
  Samples samples(rows * columns);
  // Rows that fit into whole groups of four; the rest of the column is plain 16-bit words. With 7
  // rows this is 4, leaving 3 words; with 3 rows it is 0 and the column has no group at all.
  const std::size_t grouped = rows - rows % 4;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (bitsPerSample == 8) {
      // 37 is odd, so 256 samples in a row are all different and a swapped or skipped sample is
      // noticed.
      samples[i] = static_cast<std::uint16_t>((i * 37 + 11) % 256);
    } else if (i % rows < grouped) {
      samples[i] = static_cast<std::uint16_t>((i * 1237 + 5) % 4096);
    } else {
      // The remainder is at most 61439, so the value never falls below 65535 - 61439 = 4096. A
      // reader that kept only 12 bits of a tail word would therefore always give a wrong result.
      // In a column of 5 rows, i = 4 gives 65535 - 31676 = 33859.
      samples[i] = static_cast<std::uint16_t>(65535 - (i * 7919) % 61440);  // 4096 and up
    }
  }
  return samples;
}

Bytes Encode(int bitsPerSample, const Samples& samples, std::size_t rows) {
  return bitsPerSample == 8 ? testing::EncodePacked8(samples, rows, 0xEE) : testing::EncodePacked12(samples, rows);
}

struct ExampleCase {
  const char* name;
  int bits;
  std::uint32_t rows, columns;
  Bytes block;
  Samples samples;
};

// In the 12-bit block, three bytes hold two samples, low bits first: 0x21 0x43 0x65 is 0x654321 in
// little-endian order, whose low 12 bits are 0x321 and high 12 bits 0x654. Rows 5 to 7 are
// little-endian words, so 0x34 0x12 gives 0x1234. In the 8-bit block the two columns end in
// different fill bytes, 0x63 and 0x62, and neither may reach the elements.
TEST(PackedReader, WorkedExamples) {
  const ExampleCase cases[] = {
      {"12 bits, one group", 12, 4, 1, {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB}, {0x321, 0x654, 0x987, 0xCBA}},
      {"12 bits, group and three words",
       12,
       7,
       1,
       {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00},
       {0x321, 0x654, 0x987, 0xCBA, 0x1234, 0xFFFF, 0x0001}},
      {"8 bits, fill bytes", 8, 3, 2, {0x0A, 0x14, 0x1E, 0x63, 0x28, 0x32, 0x3C, 0x62}, {10, 20, 30, 40, 50, 60}},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PackedRead read = ReadPackedFile(WithTrailer(c.block), c.bits, host::mxUINT16_CLASS, c.rows, c.columns);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_EQ(read.elements, AsElements(c.samples));
    EXPECT_EQ(read.position, c.block.size());
    EXPECT_EQ(read.nextByte, kTrailer);
  }
}

// The other tests take their input from the encoder, so it is held to the same hand-written bytes
// as the reader.
TEST(PackedEncoder, ReproducesTheWorkedExamples) {
  EXPECT_EQ(testing::EncodePacked12({0x321, 0x654, 0x987, 0xCBA, 0x1234, 0xFFFF, 0x0001}, 7),
            (Bytes{0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(testing::EncodePacked8({10, 20, 30, 40, 50, 60}, 3, 0x63), (Bytes{10, 20, 30, 0x63, 40, 50, 60, 0x63}));
  // Inside a group 4096 needs a 13th bit, and the encoder must refuse it instead of dropping the
  // bit. The same value would be legal in a tail word, as 0x1234 is above.
  EXPECT_THROW(testing::EncodePacked12({4096, 0, 0, 0}, 4), std::invalid_argument);
  EXPECT_THROW(testing::EncodePacked8({256}, 1), std::invalid_argument);
}

struct ShapeCase {
  int bits;
  std::uint32_t rows, columns;
};

// Every 8-bit column of odd M has its own fill byte; every 12-bit column ends
// in M mod 4 plain words, which may exceed 4095.
TEST(PackedReader, ColumnShapes) {
  // The 12-bit row counts cover all four remainders mod 4, with and without a group before the
  // tail; the 8-bit ones cover odd and even M.
  const ShapeCase cases[] = {
      {8, 1, 3},  {8, 2, 2},  {8, 4, 1},  {8, 5, 3},  {8, 7, 1},  {12, 1, 3}, {12, 2, 2},
      {12, 3, 2}, {12, 4, 3}, {12, 5, 2}, {12, 6, 2}, {12, 7, 3}, {12, 8, 1}, {12, 13, 2},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.rows) + " x " + std::to_string(c.columns));
    const Samples samples = PatternSamples(c.bits, c.rows, c.columns);
    const Bytes block = Encode(c.bits, samples, c.rows);
    // Checks the encoder's length before the reader runs. With 5 rows, an 8-bit column takes 5 + 1
    // = 6 bytes and a 12-bit column 6 + 2 = 8.
    ASSERT_EQ(block.size(), testing::PackedColumnBytes(c.bits, c.rows) * c.columns);
    const PackedRead read = ReadPackedFile(WithTrailer(block), c.bits, host::mxUINT16_CLASS, c.rows, c.columns);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    EXPECT_EQ(read.elements, AsElements(samples));
    EXPECT_EQ(read.position, block.size());
    EXPECT_EQ(read.nextByte, kTrailer);
  }
}

TEST(PackedReader, EmptyShapesReadNothing) {
  for (const int bits : {8, 12}) {
    // No rows, no columns, or neither: each must succeed with the position still at 0, although a
    // byte is there to be read.
    for (const auto& [rows, columns] : {std::pair{0u, 0u}, std::pair{0u, 5u}, std::pair{5u, 0u}}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(rows) + " x " + std::to_string(columns));
      const PackedRead read = ReadPackedFile(Bytes{kTrailer}, bits, host::mxUINT16_CLASS, rows, columns);
      EXPECT_EQ(read.code, ErrorCode::kSuccess);
      EXPECT_EQ(read.position, 0u);
    }
  }
}

// A file cut anywhere inside the block is invalid data, except for the one
// fill byte after the last sample of an 8-bit block of odd M.
TEST(PackedReader, FileEndingInsideTheBlock) {
  const ShapeCase cases[] = {{8, 3, 2}, {8, 4, 2}, {8, 1, 3}, {12, 4, 2}, {12, 7, 2}, {12, 2, 3}, {12, 5, 1}};
  for (const ShapeCase& c : cases) {
    const Samples samples = PatternSamples(c.bits, c.rows, c.columns);
    const Bytes block = Encode(c.bits, samples, c.rows);
    // Tries every length from an empty file up to one byte short of the whole block.
    for (std::size_t kept = 0; kept < block.size(); ++kept) {
      SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.rows) + " x " + std::to_string(c.columns) +
                   ", " + std::to_string(kept) + " bytes");
      const Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kept));
      const PackedRead read = ReadPackedFile(cut, c.bits, host::mxUINT16_CLASS, c.rows, c.columns);
      // For 8 bits and 3 x 2 the block has 8 bytes. With 7 kept, all six samples are there and the
      // read succeeds; with 6 kept, the last sample is gone. A fill byte between columns is not
      // excused, since samples follow it.
      const bool onlyFillByteMissing = c.bits == 8 && c.rows % 2 == 1 && kept == block.size() - 1;
      EXPECT_EQ(read.code, onlyFillByteMissing ? ErrorCode::kSuccess : ErrorCode::kInvalidData);
      if (onlyFillByteMissing) {
        EXPECT_EQ(read.elements, AsElements(samples));
        EXPECT_EQ(read.nextByte, -1);
      }
    }
  }
}

// A stream read forward (a pipe) that had failed before the block gives no byte of it.
TEST(PackedReader, StreamThatHadFailedGivesInvalidData) {
  host::MemoryHost host;
  testing::TempFile file(testing::EncodePacked8({1, 2}, 2));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  // Makes the stream count as one read forward, although a real file lies behind it.
  stream.size = kUnknownSize;
  std::uint8_t sink[4];
  // Asks for 4 bytes where the file has 2, which uses up the stream before the seek below.
  ReadBytes(stream, sink, sizeof sink, {});
  SeekTo(stream, 0, {});  // a stream read forward cannot go back: still failed
  // Confirms the starting state; without it the test could pass for a reason other than the
  // earlier failure.
  ASSERT_TRUE(stream.failed);
  host::OwnedArray array = testing::MakeArray(host::mxUINT16_CLASS, 2, 1);
  EXPECT_EQ(ReadPacked(stream, array.get(), 8), ErrorCode::kInvalidData);
}

struct ClassCase {
  host::mxClassID classId;
  int bits;
};

// Every element gets its own sample, converted to the element class; a store
// past the array's memory would be caught by the address sanitizer.
TEST(PackedReader, StoresIntoEveryClass) {
  const std::uint32_t rows = 5;
  // With 5 rows, the fifth and tenth values, 65535 and 300, are tail words and the rest lie in
  // groups. For the 8-bit class 256, 300, 4095 and 65535 must all become 255, while 255 stays as
  // it is.
  const Samples samples12 = {0, 255, 256, 4095, 65535, 4095, 1, 2, 3, 300};
  const Samples samples8 = {0, 1, 127, 128, 254, 255, 9, 8, 7, 6};
  for (const host::mxClassID classId :
       {host::mxUINT16_CLASS, host::mxUINT8_CLASS, host::mxSINGLE_CLASS, host::mxDOUBLE_CLASS}) {
    for (const int bits : {8, 12}) {
      SCOPED_TRACE(std::to_string(bits) + " bits into class " + std::to_string(classId));
      const Samples& samples = bits == 8 ? samples8 : samples12;
      const Bytes block = Encode(bits, samples, rows);
      const PackedRead read = ReadPackedFile(WithTrailer(block), bits, classId, rows, 2);
      EXPECT_EQ(read.code, ErrorCode::kSuccess);
      EXPECT_EQ(read.elements, AsElements(samples, classId));
      EXPECT_EQ(read.position, block.size());
    }
  }
}

// Draws from the full range that each place allows, with the same split into groups and tail words
// as PatternSamples. The seed is passed in so that a failing case can be repeated.
Samples RandomSamples(int bitsPerSample, std::size_t rows, std::size_t columns, std::uint32_t seed) {
  std::mt19937 random(seed);
  Samples samples(rows * columns);
  const std::size_t grouped = rows - rows % 4;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t limit = bitsPerSample == 8 ? 255 : (i % rows < grouped ? 4095 : 65535);
    samples[i] = static_cast<std::uint16_t>(std::uniform_int_distribution<std::uint32_t>(0, limit)(random));
  }
  return samples;
}

// Large blocks pass through many buffer fills, with groups and columns
// across the fill boundaries.
TEST(PackedReader, LargeImagesRoundTrip) {
  struct LargeCase {
    int bits;
    std::uint32_t rows, columns;
    host::mxClassID classId;
  };
  // The extremes are columns of one 8-bit sample, where every second byte is fill, and 12-bit
  // columns of 3 rows, which are tail words only. Rows of 1001 and 1003 give columns of 1502 and
  // 1506 bytes, so the place of a column within a buffer keeps shifting.
  const LargeCase cases[] = {
      {8, 1000, 700, host::mxUINT16_CLASS},  {8, 999, 701, host::mxUINT8_CLASS},
      {8, 1, 70001, host::mxUINT16_CLASS},   {12, 1000, 700, host::mxUINT16_CLASS},
      {12, 1001, 700, host::mxUINT16_CLASS}, {12, 1003, 700, host::mxSINGLE_CLASS},
      {12, 3, 40000, host::mxDOUBLE_CLASS},
  };
  std::uint32_t seed = 1;
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.rows) + " x " + std::to_string(c.columns));
    const Samples samples = RandomSamples(c.bits, c.rows, c.columns, seed++);
    const Bytes block = Encode(c.bits, samples, c.rows);
    const PackedRead read = ReadPackedFile(WithTrailer(block), c.bits, c.classId, c.rows, c.columns);
    EXPECT_EQ(read.code, ErrorCode::kSuccess);
    // A plain comparison keeps the elements of these large arrays out of the failure message.
    EXPECT_TRUE(read.elements == AsElements(samples, c.classId));
    EXPECT_EQ(read.position, block.size());
    EXPECT_EQ(read.nextByte, kTrailer);
  }
}

// The pack type decides how the samples are stored in the file, the buffer format which element
// class the loaded array gets; the two vary separately in the table.
struct FileCase {
  std::int32_t packType;
  std::int32_t bufferFormat;
  host::mxClassID classId;
};

testing::BufferHeaderFields PackedFields(std::int32_t packType, std::int32_t format, std::int64_t x, std::int64_t y) {
  testing::BufferHeaderFields fields;
  fields.packType = packType;
  fields.bufferFormat = format;
  fields.sizeX = x;
  fields.sizeY = y;
  return fields;
}

TEST(PackedReader, BufferFilesOfEveryPackType) {
  const FileCase cases[] = {
      {3, -4, host::mxUINT16_CLASS},  {4, -20, host::mxSINGLE_CLASS},  {5, 0, host::mxSINGLE_CLASS},
      {6, -4, host::mxUINT16_CLASS},  {7, -2, host::mxUINT8_CLASS},    {8, -5, host::mxDOUBLE_CLASS},
      {9, -3, host::mxSINGLE_CLASS},  {10, -6, host::mxSINGLE_CLASS},  {11, -2, host::mxUINT8_CLASS},
      {12, -5, host::mxDOUBLE_CLASS}, {13, -4, host::mxUINT16_CLASS},  {14, -4, host::mxUINT16_CLASS},
      {15, -2, host::mxUINT8_CLASS},  {16, -20, host::mxSINGLE_CLASS}, {17, -5, host::mxDOUBLE_CLASS},
      {18, -4, host::mxUINT16_CLASS},
  };
  // Seven rows exercise both layouts: a group plus three tail words at 12 bits, and a fill byte
  // per column at 8 bits.
  const std::uint32_t rows = 7, columns = 3;
  for (const FileCase& c : cases) {
    SCOPED_TRACE("pack type " + std::to_string(c.packType));
    // Must match the packing the loader picks for each type: 3 to 5 and 11 to 13 are 12-bit, the
    // others in the table 8-bit. A new row in the table may need a change here.
    const int bits = (c.packType >= 3 && c.packType <= 5) || (c.packType >= 11 && c.packType <= 13) ? 12 : 8;
    const Samples samples = PatternSamples(bits, rows, columns);
    const Bytes file =
        testing::Concat({testing::EncodeBufferHeader(PackedFields(c.packType, c.bufferFormat, rows, columns)),
                         Encode(bits, samples, rows)});
    host::MemoryHost host;
    testing::TempFile temp(file);
    const host::CallOutcome outcome = testing::LoadPath(host, temp.Path());
    // Stops here on an error, because the lines below need a result to look into.
    ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
    const host::mxArray* data = host::GetField(outcome.result, "Data");
    EXPECT_EQ(host::ClassOf(data), c.classId);
    // sizeX becomes the row count M and sizeY the column count N; 7 and 3 differ, so swapping them
    // would be noticed.
    EXPECT_EQ(host::mxGetM(data), rows);
    EXPECT_EQ(host::mxGetN(data), columns);
    EXPECT_EQ(ElementsOf(data), AsElements(samples, c.classId));
    host::mxDestroyArray(outcome.result);
  }
}

TEST(PackedReader, BufferFileCutInsideTheBlock) {
  struct CutCase {
    const char* name;
    std::int32_t packType;
    std::size_t missingBytes;
    bool loads;
  };
  // An 8-bit column of 7 rows takes 8 bytes, the last one fill. Dropping 1 byte loses only that
  // fill, dropping 2 loses a sample as well. At 12 bits the last byte is the high half of a tail
  // word, so even 1 missing byte is an error.
  const CutCase cases[] = {
      {"8 bits, final fill byte missing", 6, 1, true},
      {"8 bits, last sample missing", 6, 2, false},
      {"12 bits, last tail word cut", 3, 1, false},
  };
  const std::uint32_t rows = 7, columns = 3;
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int bits = c.packType == 3 ? 12 : 8;
    const Samples samples = PatternSamples(bits, rows, columns);
    Bytes file = testing::Concat(
        {testing::EncodeBufferHeader(PackedFields(c.packType, -4, rows, columns)), Encode(bits, samples, rows)});
    // The block comes last in the file, so shortening the file cuts the block and leaves the
    // header whole.
    file.resize(file.size() - c.missingBytes);
    host::MemoryHost host;
    testing::TempFile temp(file);
    const host::CallOutcome outcome = testing::LoadPath(host, temp.Path());
    EXPECT_EQ(outcome.errorRaised, !c.loads);
    if (c.loads) {
      EXPECT_EQ(ElementsOf(host::GetField(outcome.result, "Data")), AsElements(samples));
      host::mxDestroyArray(outcome.result);
    } else {
      EXPECT_NE(outcome.errorMessage.find("vexload error #4: Invalid data!"), std::string::npos)
          << outcome.errorMessage;
    }
    // Holds on both paths: a load that raises an error must release whatever arrays it had made,
    // and after a successful one the destroyed result was the only thing left.
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

}  // namespace
}  // namespace vexload
