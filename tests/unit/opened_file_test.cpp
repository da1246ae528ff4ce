// An opened file reads every range of its images as the full load stores
// them: every seed file, every damaged copy and multi-image files of every
// packing with their own damaged copies, each image read alone and every
// range of images, compared with the full load, and where that fails, with
// what the readers store of the whole block as far as its bytes go.
#include "load/opened_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "load/load_file.h"
#include "readers/data_block.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/damaged_files.h"
#include "tests/support/load_helpers.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"
#include "vexload/vexload.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::TempFile;

// Arrays beyond this, which a damaged header may claim, are not made.
constexpr std::uint64_t kLargestArrayBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMostImages = 40;

template <typename Shape>
std::uint64_t ArrayBytes(const Shape& plan) {
  return std::uint64_t{plan.rows} * plan.columns * ElementSize(plan.kind);
}

struct WholeLoad {
  ErrorCode code = ErrorCode::kSuccess;
  FileDescription description;
  Bytes elements;
};

WholeLoad LoadWhole(const std::string& path) {
  WholeLoad load;
  const auto makeView = [&load](const DataView& plan) -> std::optional<DataView> {
    if (ArrayBytes(plan) > kLargestArrayBytes) return std::nullopt;
    load.elements.assign(static_cast<std::size_t>(ArrayBytes(plan)), 0);
    return DataView{load.elements.data(), plan.rows, plan.columns, plan.kind};
  };
  load.code = LoadFile(path.c_str(), makeView, load.description, testing::Context()).code;
  return load;
}

// What the readers store of the whole block on one thread, without the bound
// that a load checks before it asks for memory: as far as the block's bytes
// go, then zeros. None when the header fails or the array is too large.
std::optional<Bytes> DecodeAsFarAsBytesGo(const std::string& path) {
  PlannedLoad load;
  if (!OpenInputStream(load.stream, path.c_str()).Succeeded()) return std::nullopt;
  HeaderBytes bytes;
  if (ReadBytes(load.stream, bytes.data(), bytes.size(), {}) != bytes.size()) return std::nullopt;
  load.header = ParseFileHeader(bytes);
  if (PlanDataBlock(load.header, load.plan) != ErrorCode::kSuccess) return std::nullopt;
  if (ArrayBytes(load.plan) > kLargestArrayBytes) return std::nullopt;
  const DataBlockPlan& plan = load.plan;
  const testing::LoadThreadsForTest oneThread(1);
  if (plan.packing == Packing::kPacked12 && plan.kind == ElementKind::kUint16) {
    // uint16 elements decode in place only once the whole block is read;
    // single ones take the samples column by column, as far as they go.
    std::vector<float> singles(std::size_t{plan.rows} * plan.columns, 0.0f);
    testing::ReadBlock(load.stream, plan.packing,
                       DataView{singles.data(), plan.rows, plan.columns, ElementKind::kSingle});
    Bytes elements;
    for (const float sample : singles) {
      const auto word = static_cast<std::uint16_t>(sample);
      elements.push_back(static_cast<std::uint8_t>(word));
      elements.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return elements;
  }
  Bytes elements(static_cast<std::size_t>(ArrayBytes(plan)), 0);
  testing::ReadBlock(load.stream, plan.packing, DataView{elements.data(), plan.rows, plan.columns, plan.kind});
  return elements;
}

// The 31 fields but Data, as text that shows where two differ.
std::string FieldsText(const FileDescription& description) {
  std::ostringstream text;
  ForEachField(description, [&text](const char* name, const FieldValue& value) {
    text << name << ' ' << static_cast<int>(value.kind) << ' ' << value.number << ' ' << value.offset << ' '
         << value.text << '\n';
  });
  return text.str();
}

// What one read of columns gave: its code and, on success, its bytes. The
// view starts out filled with 0xA5, as memory a host did not zero.
struct RangeRead {
  ErrorCode code = ErrorCode::kSuccess;
  Bytes elements;
};

RangeRead ReadImageRange(OpenedFile& opened, std::uint64_t first, std::uint64_t last) {
  const FileLayout& layout = opened.state->layout;
  const std::uint64_t columns = (last - first) * layout.imageColumns;
  RangeRead read;
  read.code = CheckColumns(layout, first * layout.imageColumns, columns).code;
  if (read.code != ErrorCode::kSuccess) return read;
  const std::uint64_t bytes = std::uint64_t{layout.plan.rows} * columns * ElementSize(layout.plan.kind);
  if (bytes > kLargestArrayBytes) {
    read.code = ErrorCode::kUnknownError;
    return read;
  }
  read.elements.assign(static_cast<std::size_t>(bytes), 0xA5);
  read.code =
      ReadImages(opened, first, last, DataView{read.elements.data(), layout.plan.rows, columns, layout.plan.kind},
                 testing::Context())
          .code;
  if (read.code != ErrorCode::kSuccess) read.elements.clear();
  return read;
}

// Rows [firstRow, lastRow) of images [first, last), through ReadImageRows.
RangeRead ReadRowRange(OpenedFile& opened, std::uint64_t first, std::uint64_t last, std::uint64_t firstRow,
                       std::uint64_t lastRow) {
  const FileLayout& layout = opened.state->layout;
  const std::uint64_t columns = (last - first) * (lastRow - firstRow);
  RangeRead read;
  const std::uint64_t bytes = std::uint64_t{layout.plan.rows} * columns * ElementSize(layout.plan.kind);
  if (bytes > kLargestArrayBytes) {
    read.code = ErrorCode::kUnknownError;
    return read;
  }
  read.elements.assign(static_cast<std::size_t>(bytes), 0xA5);
  read.code =
      ReadImageRows(opened, first, last, firstRow, lastRow,
                    DataView{read.elements.data(), layout.plan.rows, columns, layout.plan.kind}, testing::Context())
          .code;
  if (read.code != ErrorCode::kSuccess) read.elements.clear();
  return read;
}

// What a read of columns [first, first + count) gives, the same columns'
// bytes cut out of one read by another path.
RangeRead ReadColumnRange(OpenedFile& opened, std::uint64_t first, std::uint64_t count) {
  const FileLayout& layout = opened.state->layout;
  RangeRead read;
  read.code = CheckColumns(layout, first, count).code;
  if (read.code != ErrorCode::kSuccess) return read;
  read.elements.assign(
      static_cast<std::size_t>(std::uint64_t{layout.plan.rows} * count * ElementSize(layout.plan.kind)), 0xA5);
  read.code = ReadColumns(opened, first, DataView{read.elements.data(), layout.plan.rows, count, layout.plan.kind},
                          testing::Context())
                  .code;
  if (read.code != ErrorCode::kSuccess) read.elements.clear();
  return read;
}

// Rows [firstRow, lastRow) of each of images [first, last) of all elements.
Bytes RowSlice(const Bytes& elements, const FileLayout& layout, std::uint64_t first, std::uint64_t last,
               std::uint64_t firstRow, std::uint64_t lastRow) {
  const std::uint64_t rowBytes = std::uint64_t{layout.plan.rows} * ElementSize(layout.plan.kind);
  Bytes slice;
  for (std::uint64_t k = first; k < last; ++k) {
    const auto start = static_cast<std::ptrdiff_t>((k * layout.imageColumns + firstRow) * rowBytes);
    slice.insert(slice.end(), elements.begin() + start,
                 elements.begin() + start + static_cast<std::ptrdiff_t>((lastRow - firstRow) * rowBytes));
  }
  return slice;
}

Bytes Slice(const Bytes& elements, const FileLayout& layout, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t imageBytes =
      std::uint64_t{layout.plan.rows} * layout.imageColumns * ElementSize(layout.plan.kind);
  return Bytes(elements.begin() + static_cast<std::ptrdiff_t>(first * imageBytes),
               elements.begin() + static_cast<std::ptrdiff_t>(last * imageBytes));
}

struct Tally {
  std::size_t files = 0;
  std::size_t loaded = 0;
  std::size_t imagesRead = 0;
  std::size_t imagesRefused = 0;
};

// The whole comparison for one file.
void CompareWithFullLoad(const std::string& name, const Bytes& contents, Tally& tally) {
  SCOPED_TRACE(name);
  const TempFile file(contents);
  const WholeLoad whole = LoadWhole(file.Path());
  OpenedFile opened;
  const ErrorCode openCode = OpenFile(file.Path().c_str(), opened, testing::Context()).code;
  ++tally.files;
  if (whole.code == ErrorCode::kCannotOpenFile || whole.code == ErrorCode::kInvalidHeader ||
      whole.code == ErrorCode::kInvalidFormat) {
    // The header's errors are the open's; an array too large to make here
    // is refused as format (3) by the load only.
    if (openCode == ErrorCode::kSuccess && whole.code == ErrorCode::kInvalidFormat) {
      ASSERT_GT(ArrayBytes(opened.state->layout.plan), kLargestArrayBytes);
    } else {
      ASSERT_EQ(openCode, whole.code);
    }
    return;
  }
  ASSERT_EQ(openCode, ErrorCode::kSuccess);
  const FileLayout& layout = opened.state->layout;
  // A damaged header may claim billions of images: the first ones are read,
  // the others fail alike.
  const std::uint64_t images = std::min<std::uint64_t>(layout.imageCount, kMostImages);

  // All columns: the full load's outcome.
  {
    RangeRead all;
    all.code = CheckColumns(layout, 0, layout.plan.columns).code;
    if (all.code == ErrorCode::kSuccess) {
      all.elements.assign(static_cast<std::size_t>(ArrayBytes(layout.plan)), 0xA5);
      all.code =
          ReadColumns(opened, 0, DataView{all.elements.data(), layout.plan.rows, layout.plan.columns, layout.plan.kind},
                      testing::Context())
              .code;
    }
    ASSERT_EQ(all.code, whole.code);
    if (whole.code == ErrorCode::kSuccess) {
      ASSERT_EQ(all.elements, whole.elements);
      ASSERT_EQ(FieldsText(opened.state->description), FieldsText(whole.description));
      ++tally.loaded;
    }
  }

  // The reference of every range: the full load, or the readers as far as the
  // block's bytes go.
  std::optional<Bytes> reference;
  if (whole.code == ErrorCode::kSuccess) {
    reference = whole.elements;
  } else {
    reference = DecodeAsFarAsBytesGo(file.Path());
  }

  // Each image alone: a prefix of them reads, the rest give the load's error.
  std::vector<RangeRead> alone;
  for (std::uint64_t k = 0; k < images; ++k) alone.push_back(ReadImageRange(opened, k, k + 1));
  for (std::uint64_t k = 0; k < images; ++k) {
    const RangeRead& read = alone[k];
    if (read.code == ErrorCode::kSuccess) {
      ++tally.imagesRead;
      ASSERT_TRUE(k == 0 || alone[k - 1].code == ErrorCode::kSuccess) << "image " << k;
      if (reference) {
        ASSERT_EQ(read.elements, Slice(*reference, layout, k, k + 1)) << "image " << k;
      }
    } else {
      ++tally.imagesRefused;
      ASSERT_NE(whole.code, ErrorCode::kSuccess) << "image " << k;
      if (read.code != ErrorCode::kUnknownError || whole.code == ErrorCode::kUnknownError) {
        ASSERT_EQ(read.code, whole.code) << "image " << k;
      }
    }
  }
  // Raw and packed images whose bytes are all in the file read.
  if (layout.plan.packing != Packing::kByteDelta && layout.plan.packing != Packing::kDeflate) {
    const std::uint64_t columnBytes = FewestBlockBytes(layout.plan.packing, layout.plan.rows, 1, layout.plan.kind) +
                                      (layout.plan.packing == Packing::kPacked8 ? layout.plan.rows % 2 : 0);
    for (std::uint64_t k = 0; k < images; ++k) {
      const std::uint64_t end = kHeaderSize + (k + 1) * layout.imageColumns * columnBytes -
                                (layout.plan.packing == Packing::kPacked8 ? layout.plan.rows % 2 : 0);
      if (end <= contents.size() && ArrayBytes(layout.plan) <= kLargestArrayBytes) {
        ASSERT_EQ(alone[k].code, ErrorCode::kSuccess) << "image " << k;
      }
    }
  }
  // Every range ends as its last image does and holds the images' bytes.
  for (std::uint64_t first = 0; first < images; ++first) {
    for (std::uint64_t last = first + 1; last <= images; ++last) {
      const RangeRead read = ReadImageRange(opened, first, last);
      ASSERT_EQ(read.code, alone[last - 1].code) << "images " << first << " to " << last;
      if (read.code == ErrorCode::kSuccess && reference) {
        ASSERT_EQ(read.elements, Slice(*reference, layout, first, last)) << "images " << first << " to " << last;
      }
    }
  }
  // Rows of every range of images: the rows' bytes of the reference. Raw
  // and packed rows read as their last image's rows alone do, since the
  // rows between are not read; the coded packings decode the rows between,
  // and read as the one range from the first row to the last.
  const std::uint64_t ny = layout.imageColumns;
  const std::pair<std::uint64_t, std::uint64_t> rowRanges[] = {{0, ny}, {1, ny}, {0, ny - 1}, {ny / 2, ny / 2 + 1}};
  const bool coded = layout.plan.packing == Packing::kByteDelta || layout.plan.packing == Packing::kDeflate;
  for (std::uint64_t first = 0; first < images && ny >= 2; ++first) {
    for (std::uint64_t last = first + 1; last <= std::min(images, first + 4); ++last) {
      for (const auto& [firstRow, lastRow] : rowRanges) {
        SCOPED_TRACE("rows " + std::to_string(firstRow) + " to " + std::to_string(lastRow) + " of images " +
                     std::to_string(first) + " to " + std::to_string(last));
        const RangeRead read = ReadRowRange(opened, first, last, firstRow, lastRow);
        const std::uint64_t lastBand = (last - 1) * ny + firstRow;
        const std::uint64_t bandsStart = first * ny + firstRow;
        const RangeRead expected = coded
                                       ? ReadColumnRange(opened, bandsStart, lastBand + lastRow - firstRow - bandsStart)
                                       : ReadColumnRange(opened, lastBand, lastRow - firstRow);
        // 5: an array too large to make here.
        if (expected.code != ErrorCode::kUnknownError && read.code != ErrorCode::kUnknownError) {
          ASSERT_EQ(read.code, expected.code);
        }
        if (read.code == ErrorCode::kSuccess && reference) {
          ASSERT_EQ(read.elements, RowSlice(*reference, layout, first, last, firstRow, lastRow));
        }
      }
    }
  }
}

TEST(OpenedFile, EverySeedAndDamagedFileReadsEveryImageRangeAsTheFullLoad) {
  Tally tally;
  for (const seeds::DamagedFile& file : seeds::MakeDamagedFiles()) {
    CompareWithFullLoad(file.name, file.contents, tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.loaded, 100u);
  EXPECT_GT(tally.imagesRead, tally.loaded);
  EXPECT_GT(tally.imagesRefused, 100u);
}

// Files of several images in every packing, and copies cut short at many
// lengths or with bytes of the data block flipped.
struct MultiImageCase {
  const char* name;
  std::int32_t packType;
  std::int32_t format;
};

constexpr MultiImageCase kMultiImageCases[] = {
    {"raw-uint16", 0, -4},        {"raw-single", 0, 0},        {"raw-double", 0, -5},     {"raw-uint8", 0, -2},
    {"byte-delta-uint16", 1, -4}, {"byte-delta-single", 1, 0}, {"deflate-uint16", 2, -4}, {"deflate-double", 2, -5},
    {"packed12-uint16", 3, -4},   {"packed12-single", 11, 0},  {"packed8-uint16", 6, -4}, {"packed8-uint8", 14, -2},
};

testing::Samples Ramp(std::size_t count, std::uint16_t mask) {
  testing::Samples samples(count);
  std::uint16_t value = 700;
  for (std::size_t i = 0; i < count; ++i) {
    value = static_cast<std::uint16_t>(value + (i % 9 == 4 ? 2500 : static_cast<int>(i % 5) - 2));
    samples[i] = static_cast<std::uint16_t>(value & mask);
  }
  return samples;
}

// rows 7: an odd column (a fill byte in 8 bits) with a tail of three words in
// 12 bits; 3 rows an image, 2 slices, 3 frames: 6 images.
Bytes MultiImageFile(const MultiImageCase& which, std::size_t& dataEnd) {
  testing::BufferHeaderFields fields;
  fields.packType = which.packType;
  fields.bufferFormat = which.format;
  fields.sizeX = 7;
  fields.sizeY = 3;
  fields.sizeZ = 2;
  fields.sizeF = 3;
  const std::size_t count = 7 * 3 * 2 * 3;
  const bool eightBits = which.packType >= 6;
  const testing::Samples samples = Ramp(count, eightBits ? 0xFF : 0xFFF);
  std::vector<double> values(samples.begin(), samples.end());
  const testing::SampleClass sampleClass = which.format == -4   ? testing::SampleClass::kUint16
                                           : which.format == -5 ? testing::SampleClass::kDouble
                                           : which.format == -2 ? testing::SampleClass::kUint8
                                                                : testing::SampleClass::kSingle;
  Bytes data;
  switch (which.packType) {
    case 0: data = testing::EncodeRawSamples(sampleClass, values); break;
    case 1: data = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(samples)); break;
    case 2: data = testing::EncodeZlibBlock(testing::EncodeRawSamples(sampleClass, values)); break;
    case 3:
    case 11: data = testing::EncodePacked12(samples, 7); break;
    default: data = testing::EncodePacked8(samples, 7, 0xEE); break;
  }
  Bytes file = testing::Concat({testing::EncodeBufferHeader(fields), data});
  dataEnd = file.size();
  testing::Append(file, seeds::EncodeSeedAttributeBlock());
  return file;
}

TEST(OpenedFile, MultiImageFilesOfEveryPackingAndTheirDamagedCopiesReadAsTheFullLoad) {
  Tally tally;
  for (const MultiImageCase& which : kMultiImageCases) {
    std::size_t dataEnd = 0;
    const Bytes original = MultiImageFile(which, dataEnd);
    CompareWithFullLoad(which.name, original, tally);
    if (HasFatalFailure()) return;
    for (std::size_t length = kHeaderSize; length < dataEnd + 4; length += 3) {
      CompareWithFullLoad(std::string(which.name) + " cut at " + std::to_string(length),
                          Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)), tally);
      if (HasFatalFailure()) return;
    }
    for (std::size_t offset = kHeaderSize; offset < dataEnd; offset += 5) {
      Bytes flipped = original;
      flipped[offset] ^= 0xFF;
      CompareWithFullLoad(std::string(which.name) + " flipped at " + std::to_string(offset), flipped, tally);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(tally.imagesRead, 1000u);
  EXPECT_GT(tally.imagesRefused, 100u);
}

// Rows of images of a few MiB in every packing, with the default pieces and
// checkpoints, into memory that starts one element past an aligned address:
// the rows' bytes of the full load.
Bytes LargeFile(const MultiImageCase& which, std::int64_t rows, std::int64_t imageRows, std::int64_t images) {
  testing::BufferHeaderFields fields;
  fields.packType = which.packType;
  fields.bufferFormat = which.format;
  fields.sizeX = rows;
  fields.sizeY = imageRows;
  fields.sizeZ = images;
  const auto count = static_cast<std::size_t>(rows * imageRows * images);
  const testing::Samples samples = Ramp(count, which.packType >= 6 ? 0xFF : 0xFFF);
  const std::vector<double> values(samples.begin(), samples.end());
  const testing::SampleClass sampleClass = which.format == -4   ? testing::SampleClass::kUint16
                                           : which.format == -5 ? testing::SampleClass::kDouble
                                           : which.format == -2 ? testing::SampleClass::kUint8
                                                                : testing::SampleClass::kSingle;
  Bytes data;
  switch (which.packType) {
    case 0: data = testing::EncodeRawSamples(sampleClass, values); break;
    case 1: data = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(samples)); break;
    case 2: data = testing::EncodeZlibBlock(testing::EncodeRawSamples(sampleClass, values)); break;
    case 3:
    case 11: data = testing::EncodePacked12(samples, static_cast<std::size_t>(rows)); break;
    default: data = testing::EncodePacked8(samples, static_cast<std::size_t>(rows), 0xEE); break;
  }
  return testing::Concat({testing::EncodeBufferHeader(fields), data, seeds::EncodeSeedAttributeBlock()});
}

TEST(OpenedFile, RowsOfLargeImagesReadIntoUnalignedMemoryAsTheFullLoadHoldsThem) {
  constexpr std::uint64_t kRows = 1023;
  constexpr std::uint64_t kImageRows = 600;
  constexpr std::uint64_t kImages = 5;
  const std::pair<std::uint64_t, std::uint64_t> imageRanges[] = {{0, 1}, {3, 5}, {0, 5}, {4, 5}};
  const std::pair<std::uint64_t, std::uint64_t> rowRanges[] = {{0, 1}, {17, 300}, {599, 600}, {0, 600}, {250, 599}};
  for (const MultiImageCase& which : kMultiImageCases) {
    SCOPED_TRACE(which.name);
    const TempFile file(LargeFile(which, kRows, kImageRows, kImages));
    const WholeLoad whole = LoadWhole(file.Path());
    ASSERT_EQ(whole.code, ErrorCode::kSuccess);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()).code, ErrorCode::kSuccess);
    const FileLayout& layout = opened.state->layout;
    const std::size_t elementSize = ElementSize(layout.plan.kind);
    for (const auto& [first, last] : imageRanges) {
      for (const auto& [firstRow, lastRow] : rowRanges) {
        SCOPED_TRACE("rows " + std::to_string(firstRow) + " to " + std::to_string(lastRow) + " of images " +
                     std::to_string(first) + " to " + std::to_string(last));
        const std::uint64_t columns = (last - first) * (lastRow - firstRow);
        // Room for the elements and one more at the front, on an 8-byte
        // boundary: the view starts one element past it.
        std::vector<double> memory(static_cast<std::size_t>((columns * kRows + 1) * elementSize / 8 + 1));
        auto* const start = reinterpret_cast<unsigned char*>(memory.data()) + elementSize;
        ASSERT_EQ(ReadImageRows(opened, first, last, firstRow, lastRow,
                                DataView{start, kRows, columns, layout.plan.kind}, testing::Context())
                      .code,
                  ErrorCode::kSuccess);
        ASSERT_EQ(Bytes(start, start + columns * kRows * elementSize),
                  RowSlice(whole.elements, layout, first, last, firstRow, lastRow));
      }
    }
  }
}

// A source of bytes in memory that counts what its reads return.
struct CountedBytes {
  const Bytes* bytes = nullptr;
  std::uint64_t returned = 0;
  std::uint64_t reads = 0;
};

ByteSource CountingSource(CountedBytes& counted) {
  ByteSource source;
  source.read = [](void* context, std::uint64_t offset, void* destination, std::size_t count, const StopCheck&,
                   Outcome&) -> std::size_t {
    auto& state = *static_cast<CountedBytes*>(context);
    const std::uint64_t size = state.bytes->size();
    const auto given = static_cast<std::size_t>(offset >= size ? 0 : std::min<std::uint64_t>(count, size - offset));
    if (given != 0) std::memcpy(destination, state.bytes->data() + offset, given);
    state.returned += given;
    ++state.reads;
    return given;
  };
  source.context = &counted;
  source.positioned = true;
  source.size = counted.bytes->size();
  return source;
}

TEST(OpenedFile, RowsOfRawAndPackedImagesReadTheirOwnBytesAlone) {
  constexpr std::uint64_t kRows = 1023;
  constexpr std::uint64_t kImageRows = 600;
  constexpr std::uint64_t kImages = 5;
  for (const MultiImageCase& which : kMultiImageCases) {
    if (which.packType == 1 || which.packType == 2) continue;
    SCOPED_TRACE(which.name);
    const Bytes contents = LargeFile(which, kRows, kImageRows, kImages);
    const TempFile file(contents);
    const WholeLoad whole = LoadWhole(file.Path());
    ASSERT_EQ(whole.code, ErrorCode::kSuccess);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()).code, ErrorCode::kSuccess);
    const FileLayout& layout = opened.state->layout;
    const std::uint64_t columnBytes = ColumnBytes(layout.plan);
    for (const auto& [first, last, firstRow, lastRow] :
         {std::array<std::uint64_t, 4>{2, 3, 100, 140}, {0, 5, 599, 600}, {1, 4, 0, 300}}) {
      SCOPED_TRACE("rows " + std::to_string(firstRow) + " to " + std::to_string(lastRow) + " of images " +
                   std::to_string(first) + " to " + std::to_string(last));
      CountedBytes counted{&contents};
      const std::uint64_t columns = (last - first) * (lastRow - firstRow);
      Bytes elements(static_cast<std::size_t>(columns * kRows * ElementSize(layout.plan.kind)));
      ASSERT_EQ(ReadBlockColumns(CountingSource(counted), layout.plan, layout.block, first * kImageRows + firstRow,
                                 DataView{elements.data(), kRows, columns, layout.plan.kind}, testing::Context(),
                                 nullptr, {}, Bands{kImageRows, lastRow - firstRow})
                    .code,
                ErrorCode::kSuccess);
      EXPECT_EQ(elements, RowSlice(whole.elements, layout, first, last, firstRow, lastRow));
      EXPECT_LE(counted.returned, columns * columnBytes + (std::uint64_t{64} << 10));
    }
  }
}

// The same comparisons with every raw and packed range cut into pieces of a
// few bytes or one column, read on four threads.
TEST(OpenedFile, RangesReadOnManyThreadsAsOnOne) {
  const testing::LoadThreadsForTest threads(4, 1, 13);
  Tally tally;
  for (const MultiImageCase& which : kMultiImageCases) {
    std::size_t dataEnd = 0;
    const Bytes original = MultiImageFile(which, dataEnd);
    CompareWithFullLoad(which.name, original, tally);
    if (HasFatalFailure()) return;
    for (std::size_t length = kHeaderSize; length < dataEnd + 4; length += 11) {
      CompareWithFullLoad(std::string(which.name) + " cut at " + std::to_string(length),
                          Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)), tally);
      if (HasFatalFailure()) return;
    }
  }
  // Every packing's intact file, and images read and refused in the cut copies.
  EXPECT_GE(tally.loaded, std::size(kMultiImageCases));
  EXPECT_GT(tally.imagesRead, 500u);
  EXPECT_GT(tally.imagesRefused, 500u);
}

Bytes ReadOneImage(OpenedFile& opened, std::uint64_t k, ErrorCode& code) {
  const RangeRead read = ReadImageRange(opened, k, k + 1);
  code = read.code;
  return read.elements;
}

// A deflate stream is not inflated by the open: one that is damaged after
// its start still gives the fields, and the images before the damage; its
// Adler-32 check is found only by a read that reaches the array's end, after
// which every read gives the load's error.
TEST(OpenedFile, DeflateStreamIsCheckedAsFarAsAReadReaches) {
  std::size_t dataEnd = 0;
  const Bytes intact = MultiImageFile(kMultiImageCases[6], dataEnd);
  const TempFile intactFile(intact);
  OpenedFile reference;
  ASSERT_EQ(OpenFile(intactFile.Path().c_str(), reference, testing::Context()), ErrorCode::kSuccess);
  const WholeLoad whole = LoadWhole(intactFile.Path());
  ASSERT_EQ(whole.code, ErrorCode::kSuccess);

  // The Adler-32 check broken: the full load fails, every image but the last reads.
  Bytes broken = intact;
  broken[dataEnd - 1] ^= 0x5A;
  const TempFile brokenFile(broken);
  ASSERT_EQ(LoadWhole(brokenFile.Path()).code, ErrorCode::kInvalidData);
  OpenedFile opened;
  ASSERT_EQ(OpenFile(brokenFile.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
  opened.state->description.source = reference.state->description.source;
  EXPECT_EQ(FieldsText(opened.state->description), FieldsText(reference.state->description));
  const std::uint64_t last = opened.state->layout.imageCount - 1;
  ErrorCode code = ErrorCode::kSuccess;
  for (std::uint64_t k = 0; k < last; ++k) {
    EXPECT_EQ(ReadOneImage(opened, k, code), Slice(whole.elements, opened.state->layout, k, k + 1));
    EXPECT_EQ(code, ErrorCode::kSuccess);
  }
  ReadOneImage(opened, last, code);
  EXPECT_EQ(code, ErrorCode::kInvalidData);
  // Known damaged from then on: every image raises the load's error.
  for (std::uint64_t k = 0; k <= last; ++k) {
    ReadOneImage(opened, k, code);
    EXPECT_EQ(code, ErrorCode::kInvalidData) << "image " << k;
  }

  // Garbage from the stream's first byte: the fields all the same, no image.
  Bytes garbage = intact;
  for (std::size_t i = kHeaderSize + 4; i < dataEnd; ++i) garbage[i] = static_cast<std::uint8_t>(i * 131);
  const TempFile garbageFile(garbage);
  OpenedFile garbled;
  ASSERT_EQ(OpenFile(garbageFile.Path().c_str(), garbled, testing::Context()), ErrorCode::kSuccess);
  garbled.state->description.source = reference.state->description.source;
  EXPECT_EQ(FieldsText(garbled.state->description), FieldsText(reference.state->description));
  ReadOneImage(garbled, 0, code);
  EXPECT_EQ(code, ErrorCode::kInvalidData);
}

void WriteFile(const std::filesystem::path& path, const Bytes& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

// Where each packing's block lies and how its images lay out, as another
// program needs them to read the block in place; packed and byte-delta bytes
// taken from that place decode, held in memory, to the samples a read gives.
TEST(OpenedFile, PlaceOfTheBlockHoldsBytesThatDecodeHeldInMemoryAsTheReadGives) {
  for (const MultiImageCase& which : kMultiImageCases) {
    SCOPED_TRACE(which.name);
    std::size_t dataEnd = 0;
    const Bytes contents = MultiImageFile(which, dataEnd);
    const TempFile file(contents);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    const ImageGeometry geometry = GeometryOf(opened);
    EXPECT_EQ(geometry.planes, 1);
    EXPECT_EQ(geometry.slices, 2);
    EXPECT_EQ(geometry.frames, 3);
    const DataBlockPlace place = PlaceOf(opened);
    const std::string packing = place.packing;
    const std::uint64_t elementSize = ElementSize(geometry.kind);
    EXPECT_EQ(place.end, dataEnd);
    switch (which.packType) {
      case 0:
        EXPECT_EQ(packing, "raw");
        EXPECT_EQ(place.columnBytes, 7 * elementSize);
        break;
      case 1:
        EXPECT_EQ(packing, "byte-delta");
        // Up to a checkpoint interval of a million samples before the first.
        EXPECT_EQ(geometry.leadBytes, (std::uint64_t{1} << 20) * elementSize);
        break;
      case 2:
        EXPECT_EQ(packing, "deflate");
        EXPECT_EQ(place.start, kHeaderSize + 4);
        // The whole images of 4 MiB of output.
        EXPECT_EQ(geometry.leadBytes, (std::uint64_t{4} << 20) / (21 * elementSize) * 21 * elementSize);
        break;
      case 3:
      case 11:
        EXPECT_EQ(packing, "packed12");
        EXPECT_EQ(place.columnBytes, 6u + 3 * 2);
        break;
      default: EXPECT_EQ(packing, "packed8"); EXPECT_EQ(place.columnBytes, 8u);
    }
    if (place.columnBytes != 0) {
      EXPECT_EQ(place.firstColumn, kHeaderSize);
      EXPECT_EQ(place.start, kHeaderSize);
      EXPECT_EQ(geometry.leadBytes, 0u);
    } else {
      EXPECT_EQ(place.firstColumn, 0u);
    }
    if (packing == "raw" || packing == "deflate") continue;
    const RangeRead read = ReadImageRange(opened, 0, geometry.imageCount);
    ASSERT_EQ(read.code, ErrorCode::kSuccess);
    const unsigned char* held = contents.data() + place.start;
    const std::uint64_t length = place.end - place.start;
    const std::uint64_t columns = geometry.imageCount * geometry.imageColumns;
    Bytes decoded(read.elements.size(), 0xA5);
    const DataView view{decoded.data(), geometry.rows, columns, geometry.kind};
    ASSERT_EQ(DecodeHeldSamples(place.packing, held, length, view, testing::Context()), ErrorCode::kSuccess);
    EXPECT_EQ(decoded, read.elements);
    // Bytes that are not the block's: one short (a code or column cut), or a
    // byte-delta code that goes on after the last sample.
    EXPECT_NE(DecodeHeldSamples(place.packing, held, length - 2, view, testing::Context()), ErrorCode::kSuccess);
    if (packing == "byte-delta") {
      Bytes longer(held, held + length);
      longer.push_back(0);
      EXPECT_EQ(DecodeHeldSamples(place.packing, longer.data(), longer.size(), view, testing::Context()),
                ErrorCode::kInvalidData);
    }
  }
}

// A file opened again is read by what the first open learned only while its
// size, header and times are unchanged.
TEST(OpenedFile, ReopenedFileIsTheSameOnlyWhileItsSizeHeaderAndTimesAre) {
  std::size_t dataEnd = 0;
  const Bytes original = MultiImageFile(kMultiImageCases[4], dataEnd);
  const TempFile file(original);
  // Times well in the past, so that a rewrite now cannot fall within their resolution.
  std::filesystem::last_write_time(file.path, std::filesystem::last_write_time(file.path) - std::chrono::seconds(10));
  OpenedFile first;
  ASSERT_EQ(OpenFile(file.Path().c_str(), first, testing::Context()), ErrorCode::kSuccess);
  ErrorCode code = ErrorCode::kSuccess;
  const Bytes image = ReadOneImage(first, 3, code);
  ASSERT_EQ(code, ErrorCode::kSuccess);
  CloseFile(first);

  OpenedFile again;
  ASSERT_EQ(ReopenFile(file.Path().c_str(), first.state->layout, again, testing::Context()), ErrorCode::kSuccess);
  EXPECT_EQ(ReadOneImage(again, 3, code), image);
  EXPECT_EQ(code, ErrorCode::kSuccess);
  CloseFile(again);

  Bytes otherHeader = original;
  otherHeader[200] ^= 1;  // a byte no field uses
  Bytes longer = original;
  longer.push_back(0);
  Bytes otherData = original;
  otherData[kHeaderSize + 10] ^= 1;
  // The same size and header with other samples is another file by its
  // modification time.
  for (const Bytes& changed : {otherHeader, longer, otherData}) {
    WriteFile(file.path, changed);
    OpenedFile reopened;
    EXPECT_EQ(ReopenFile(file.Path().c_str(), first.state->layout, reopened, testing::Context()),
              ErrorCode::kFileChanged);
    EXPECT_LT(reopened.state->stream.descriptor, 0);
  }
  std::filesystem::remove(file.path);
  OpenedFile missing;
  EXPECT_EQ(ReopenFile(file.Path().c_str(), first.state->layout, missing, testing::Context()),
            ErrorCode::kCannotOpenFile);
  WriteFile(file.path, original);
}

#ifndef _WIN32
// A pipe cannot be read at offsets: 1 once its header is read, as a short one gives 2.
TEST(OpenedFile, PipeIsNotOpenedForReadsAtOffsets) {
  std::size_t dataEnd = 0;
  for (const Bytes& contents : {MultiImageFile(kMultiImageCases[0], dataEnd), Bytes(100, 0)}) {
    const std::filesystem::path path = testing::UnusedTempPath(".fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&path, &contents] { WriteFile(path, contents); });
    OpenedFile opened;
    const ErrorCode code = OpenFile(path.c_str(), opened, testing::Context()).code;
    CloseFile(opened);
    writer.join();
    std::filesystem::remove(path);
    EXPECT_EQ(code, contents.size() < kHeaderSize ? ErrorCode::kInvalidHeader : ErrorCode::kCannotOpenFile);
  }
}
#endif

// What an open learned, carried as bytes to another open of the file: the
// same layout back, the same images read; damaged bytes are refused or give
// a layout whose reads stay inside the file and the view.
TEST(OpenedFile, LayoutCarriedAsBytesReadsAsTheOpenThatLearnedIt) {
  for (const MultiImageCase& which : kMultiImageCases) {
    SCOPED_TRACE(which.name);
    std::size_t dataEnd = 0;
    const Bytes original = MultiImageFile(which, dataEnd);
    for (const std::size_t length : {original.size(), dataEnd - 3}) {
      const TempFile file(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)));
      OpenedFile first;
      ASSERT_EQ(OpenFile(file.Path().c_str(), first, testing::Context()), ErrorCode::kSuccess);
      const std::string encoded = EncodeLayout(first.state->layout);
      FileLayout decoded;
      ASSERT_TRUE(DecodeLayout(encoded, decoded));
      EXPECT_EQ(EncodeLayout(decoded), encoded);
      OpenedFile again;
      ASSERT_EQ(ReopenFile(file.Path().c_str(), decoded, again, testing::Context()), ErrorCode::kSuccess);
      for (std::uint64_t k = 0; k < first.state->layout.imageCount; ++k) {
        const RangeRead expected = ReadImageRange(first, k, k + 1);
        const RangeRead read = ReadImageRange(again, k, k + 1);
        EXPECT_EQ(read.code, expected.code) << k;
        EXPECT_EQ(read.elements, expected.elements) << k;
      }
      for (std::size_t cut = 0; cut < encoded.size(); ++cut) {
        FileLayout damaged;
        EXPECT_FALSE(DecodeLayout(std::string_view(encoded).substr(0, cut), damaged)) << cut;
      }
      for (std::size_t at = 0; at < encoded.size(); ++at) {
        std::string flipped = encoded;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x81);
        FileLayout damaged;
        if (!DecodeLayout(flipped, damaged)) continue;
        OpenedFile reopened;
        if (ReopenFile(file.Path().c_str(), damaged, reopened, testing::Context()) != ErrorCode::kSuccess) continue;
        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(damaged.imageCount, kMostImages); ++k) {
          ReadImageRange(reopened, k, k + 1);
        }
      }
    }
  }
}

// A stop that the host's check asks for ends an open and a read as a stopped
// load ends: kStopped, the file closed; so too a read of raw or packed
// columns in many pieces on several threads.
TEST(OpenedFile, StopEndsTheOpenAndTheReadsAsAStoppedLoad) {
  const StopCheck always{[](void*) { return true; }, nullptr};
  for (const unsigned threads : {1u, 4u}) {
    const testing::LoadThreadsForTest pieces(threads, 1, 13);
    for (const MultiImageCase& which : kMultiImageCases) {
      SCOPED_TRACE(std::string(which.name) + " on " + std::to_string(threads) + " threads");
      std::size_t dataEnd = 0;
      const TempFile file(MultiImageFile(which, dataEnd));
      OpenedFile stopped;
      EXPECT_EQ(OpenFile(file.Path().c_str(), stopped, testing::Context(always)), ErrorCode::kStopped);
      EXPECT_LT(stopped.state->stream.descriptor, 0);
      OpenedFile opened;
      ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
      Bytes elements(static_cast<std::size_t>(ArrayBytes(opened.state->layout.plan)));
      const DataView view{elements.data(), opened.state->layout.plan.rows, opened.state->layout.plan.columns,
                          opened.state->layout.plan.kind};
      EXPECT_EQ(ReadImages(opened, 0, opened.state->layout.imageCount, view, testing::Context(always)),
                ErrorCode::kStopped);
    }
  }
}

}  // namespace
}  // namespace vexload
