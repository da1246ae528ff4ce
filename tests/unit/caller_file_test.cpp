// A file that the caller reads (CallerFile) loads, opens, reads and reopens
// exactly as the same bytes at a path: every seed file and every damaged
// copy, each image alone. The reads it asks for are few and exact: the open
// of raw, packed and deflate files is its first 64 KiB and its attribute
// block, an image of raw or packed data one read of its bytes. A reader that
// fails, gives fewer bytes than asked or stops ends the call with that
// outcome, never with other bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "load/opened_file.h"
#include "tests/support/attribute_writer.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/damaged_files.h"
#include "tests/support/load_helpers.h"
#include "tests/support/temp_file.h"
#include "vexload/vexload.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::TempFile;

// Damaged headers can state huge sizes; above 64 MiB the tests allocate nothing and compare what
// the two sources report.
constexpr std::uint64_t kLargestArrayBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMostImages = 12;

// Bytes in memory read as a caller would, every read noted; a fault on the
// n-th read (counted from 1) when failOn is set.
struct Reader {
  // Keeps only a pointer, so the contents have to outlive the Reader.
  explicit Reader(const Bytes* contents) : bytes(contents) {}
  const Bytes* bytes = nullptr;
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  // 0 means no fault, as reads already holds the current read when its size is compared with this.
  std::size_t failOn = 0;
  enum class Fault { kError, kShort, kStop, kChanged } fault = Fault::kError;
  bool outside = false;  // a read asked for bytes beyond the file

  // The CallerFile carries this Reader as its context, so the Reader has to stay in place for as
  // long as anything opened from it is still read.
  CallerFile File(const char* name) {
    CallerFile file;
    file.read = [](void* context, std::uint64_t offset, void* destination, std::size_t count,
                   Outcome& outcome) -> std::size_t {
      auto& reader = *static_cast<Reader*>(context);
      reader.reads.emplace_back(offset, count);
      // Two comparisons in place of offset + count, which could wrap: once offset is known to lie
      // within the file, size - offset cannot go below 0.
      if (offset > reader.bytes->size() || count > reader.bytes->size() - offset) {
        reader.outside = true;
        outcome = Outcome(ErrorCode::kInvalidData, EIO);
        return 0;
      }
      // The copy comes before any fault, so a failed read still leaves the right bytes in the
      // destination, and only the outcome or the returned count tells that it failed.
      std::memcpy(destination, reader.bytes->data() + offset, count);
      if (reader.failOn == reader.reads.size()) {
        switch (reader.fault) {
          case Fault::kError: outcome = Outcome(ErrorCode::kInvalidData, EIO); return 0;
          // The outcome is left as it came in; the count, one too small, is the only sign.
          case Fault::kShort: return count - 1;
          case Fault::kStop: outcome = Outcome(ErrorCode::kStopped); return 0;
          case Fault::kChanged: outcome = Outcome(ErrorCode::kFileChanged); return 0;
        }
      }
      return count;
    };
    file.context = this;
    file.size = bytes->size();
    file.name = name;
    return file;
  }

  // Adds up the sizes asked for, including those of reads that failed or fell short.
  std::uint64_t BytesRead() const {
    std::uint64_t total = 0;
    for (const auto& read : reads) total += read.second;
    return total;
  }
};

struct WholeLoad {
  ErrorCode code = ErrorCode::kSuccess;
  std::string fields;
  Bytes elements;
};

// Puts each field's name, kind, number, offset and text on a line, so that two descriptions can be
// compared as one string, which also shows the field that differs.
std::string FieldsText(const FileDescription& description) {
  std::ostringstream text;
  ForEachField(description, [&text](const char* name, const FieldValue& value) {
    text << name << ' ' << static_cast<int>(value.kind) << ' ' << value.number << ' ' << value.offset << ' '
         << value.text << '\n';
  });
  return text.str();
}

// Loads from a path or from a CallerFile, whichever Source is, with the same array maker, so that
// a difference in the results comes from the source.
template <typename Source>
WholeLoad LoadWhole(const Source& source) {
  WholeLoad load;
  Bytes elements;
  const auto makeView = [&elements](const DataView& plan) -> std::optional<DataView> {
    if (ByteCount(plan) > kLargestArrayBytes) return std::nullopt;
    // Filled with 0xA5 and not with 0, so that a byte the load does not write stays recognisable.
    elements.assign(static_cast<std::size_t>(ByteCount(plan)), 0xA5);
    return DataView{elements.data(), plan.rows, plan.columns, plan.kind};
  };
  FileDescription description;
  // The lambda captures nothing and reaches makeView through the untyped pointer. makeView is
  // const: the const_cast drops that for void*, and decltype(makeView) puts it back before the
  // call.
  const MakeArray maker{[](void* make, const DataView& shape) -> std::optional<DataView> {
                          return (*static_cast<decltype(makeView)*>(make))(shape);
                        },
                        const_cast<void*>(static_cast<const void*>(&makeView))};
  load.code = LoadFile(source, maker, description, testing::Context()).code;
  // Fields and elements are kept on success only, so two failed loads compare equal when their
  // codes do.
  if (load.code == ErrorCode::kSuccess) {
    load.fields = FieldsText(description);
    load.elements = std::move(elements);
  }
  return load;
}

struct ImageRead {
  ErrorCode code = ErrorCode::kSuccess;
  Bytes elements;
  friend bool operator==(const ImageRead&, const ImageRead&) = default;
};

ImageRead ReadImage(OpenedFile& opened, std::uint64_t k) {
  const ImageGeometry geometry = GeometryOf(opened);
  ImageRead read;
  // Image k covers imageColumns columns from k * imageColumns on: with 256 columns to an image,
  // image 5 starts at column 1280.
  read.code = CheckColumns(opened, k * geometry.imageColumns, geometry.imageColumns).code;
  const std::uint64_t bytes = geometry.rows * geometry.imageColumns * ElementSize(geometry.kind);
  // An image too large for the tests returns with kSuccess and no elements, in the same way for
  // both sources.
  if (read.code != ErrorCode::kSuccess || bytes > kLargestArrayBytes) return read;
  read.elements.assign(static_cast<std::size_t>(bytes), 0xA5);
  read.code =
      ReadImages(opened, k, k + 1, DataView{read.elements.data(), geometry.rows, geometry.imageColumns, geometry.kind},
                 testing::Context())
          .code;
  // Asked after the read, so that a change made while the bytes were being read is noticed as
  // well.
  if (read.code == ErrorCode::kSuccess && !IsUnchanged(opened, k * geometry.imageColumns)) {
    read.code = ErrorCode::kFileChanged;
  }
  // Drops whatever was written, the 0xA5 fill included, so a failed image compares by its code
  // alone.
  if (read.code != ErrorCode::kSuccess) read.elements.clear();
  return read;
}

TEST(CallerFile, EverySeedAndDamagedFileLoadsOpensAndReadsAsAtAPath) {
  std::size_t loaded = 0;
  std::size_t imagesRead = 0;
  for (const seeds::DamagedFile& file : seeds::MakeDamagedFiles()) {
    SCOPED_TRACE(file.name);
    const TempFile local(file.contents);
    const std::string path = local.Path();
    Reader reader(&file.contents);
    // The path serves as the name too, so no difference between the two sources can come from the
    // name.
    const CallerFile caller = reader.File(path.c_str());

    const WholeLoad atPath = LoadWhole(path.c_str());
    const WholeLoad throughCaller = LoadWhole(caller);
    ASSERT_EQ(throughCaller.code, atPath.code);
    ASSERT_EQ(throughCaller.fields, atPath.fields);
    ASSERT_EQ(throughCaller.elements, atPath.elements);
    if (atPath.code == ErrorCode::kSuccess) ++loaded;

    OpenedFile pathOpened;
    OpenedFile callerOpened;
    const ErrorCode pathCode = OpenFile(path.c_str(), pathOpened, testing::Context()).code;
    ASSERT_EQ(OpenFile(caller, callerOpened, testing::Context()).code, pathCode);
    // Both opens have failed with the same code by now, and neither has anything to read.
    if (pathCode != ErrorCode::kSuccess) continue;
    ASSERT_EQ(FieldsText(DescriptionOf(callerOpened)), FieldsText(DescriptionOf(pathOpened)));
    const std::uint64_t images = std::min<std::uint64_t>(GeometryOf(pathOpened).imageCount, kMostImages);
    for (std::uint64_t k = 0; k < images; ++k) {
      const ImageRead expected = ReadImage(pathOpened, k);
      ASSERT_EQ(ReadImage(callerOpened, k), expected) << "image " << k;
      if (expected.code == ErrorCode::kSuccess) ++imagesRead;
    }
    // Whatever offsets and sizes a damaged file states, no read may have gone beyond the size that
    // the CallerFile gave.
    ASSERT_FALSE(reader.outside);

    // Opened again by what the open learned, in another "process", as the path is.
    Reader again(&file.contents);
    OpenedFile reopened;
    OpenedFile pathReopened;
    const ErrorCode reopenCode =
        ReopenFile(path.c_str(), EncodeLayout(pathOpened), pathReopened, testing::Context()).code;
    // Each layout goes back to its own kind of source; a refusal is accepted as long as both give
    // the same code.
    ASSERT_EQ(ReopenFile(again.File("again"), EncodeLayout(callerOpened), reopened, testing::Context()).code,
              reopenCode);
    if (images > 0 && reopenCode == ErrorCode::kSuccess) {
      ASSERT_EQ(ReadImage(reopened, images - 1), ReadImage(pathOpened, images - 1));
    }
  }
  // The comparisons above would also hold if each file failed in the same way; these two counts
  // show that files did load and images were read.
  EXPECT_GT(loaded, 100u);
  EXPECT_GT(imagesRead, loaded);
}

// A raw or packed file of many images with a long attribute block.
Bytes ManyImages(std::int32_t packType, std::size_t& imageBytes, std::size_t& attributeBytes) {
  testing::BufferHeaderFields fields;
  fields.packType = packType;
  fields.bufferFormat = packType == 0 ? -4 : -2;
  fields.sizeX = 512;
  fields.sizeY = 256;
  fields.sizeF = 16;
  Bytes file = testing::EncodeBufferHeader(fields);
  // 262144 or 131072 bytes, both more than 64 KiB, so the first read of the open cannot hold a
  // whole image.
  imageBytes = packType == 0 ? 512 * 256 * 2 : 512 * 256;
  for (std::size_t i = 0; i < 16 * imageBytes; ++i) file.push_back(static_cast<std::uint8_t>(i * 7 + i / 512));
  // A comment of 100 000 bytes: longer than one read-ahead.
  const Bytes record = testing::CommentRecord(std::string(100000, 'c'));
  attributeBytes = record.size();
  file.insert(file.end(), record.begin(), record.end());
  return file;
}

TEST(CallerFile, TheOpenAndEachImageAskForFewExactReads) {
  for (const std::int32_t packType : {0, 14}) {
    SCOPED_TRACE(packType);
    std::size_t imageBytes = 0;
    std::size_t attributeBytes = 0;
    const Bytes contents = ManyImages(packType, imageBytes, attributeBytes);
    const TempFile local(contents);
    const std::string path = local.Path();
    Reader reader(&contents);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(reader.File(path.c_str()), opened, testing::Context()).code, ErrorCode::kSuccess);
    EXPECT_LE(reader.reads.size(), 3u);
    // Room for the first 64 KiB, the attribute block and the header's size once more. The 16
    // images come to 2 MiB or more, so an open that read them would break this limit.
    EXPECT_LE(reader.BytesRead(), kHeaderSize + attributeBytes + (64 << 10));
    EXPECT_GT(DescriptionOf(opened).comment1.size(), 99999u);

    OpenedFile atPath;
    ASSERT_EQ(OpenFile(path.c_str(), atPath, testing::Context()).code, ErrorCode::kSuccess);
    ASSERT_TRUE(FieldsText(DescriptionOf(opened)) == FieldsText(DescriptionOf(atPath)));
    for (const std::uint64_t k : {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{15}}) {
      // Cleared so that the count below covers this image alone. The column check and the test for
      // changes inside ReadImage must add no reads of their own.
      reader.reads.clear();
      ASSERT_EQ(ReadImage(opened, k), ReadImage(atPath, k)) << k;
      // 0 would apply to a first image lying within the opening 64 KiB; with the image sizes used
      // here, 1 is expected for each k.
      ASSERT_EQ(reader.reads.size(), k == 0 && imageBytes <= (64 << 10) ? 0u : 1u) << k;
      if (!reader.reads.empty()) {
        // At packType 0, image 9 starts 9 * 262144 = 2359296 bytes after the header.
        EXPECT_EQ(reader.reads[0], (std::pair<std::uint64_t, std::size_t>{kHeaderSize + k * imageBytes, imageBytes}));
      }
    }
  }
}

TEST(CallerFile, AFailedShortStoppedOrChangedReadEndsTheCallWithItsOutcomeNeverWithData) {
  std::size_t imageBytes = 0;
  std::size_t attributeBytes = 0;
  const Bytes contents = ManyImages(0, imageBytes, attributeBytes);
  // The temporary file lives until the end of this statement, so it is there for the whole load.
  const WholeLoad expected = LoadWhole(TempFile(contents).Path().c_str());
  ASSERT_EQ(expected.code, ErrorCode::kSuccess);
  struct Case {
    Reader::Fault fault;
    ErrorCode load;  // the outcome of a load whose read fails after the first
  };
  const Case cases[] = {{Reader::Fault::kError, ErrorCode::kInvalidData},
                        {Reader::Fault::kShort, ErrorCode::kInvalidData},
                        {Reader::Fault::kStop, ErrorCode::kStopped},
                        {Reader::Fault::kChanged, ErrorCode::kFileChanged}};
  for (const Case& which : cases) {
    SCOPED_TRACE(static_cast<int>(which.fault));
    // A load without faults gives the number of reads, so that the loop below can fail each of
    // them in turn.
    Reader counting(&contents);
    ASSERT_EQ(LoadWhole(counting.File("load")).code, ErrorCode::kSuccess);
    const std::size_t reads = counting.reads.size();
    ASSERT_GE(reads, 3u);
    for (std::size_t failOn = 1; failOn <= reads; ++failOn) {
      Reader reader(&contents);
      reader.failOn = failOn;
      reader.fault = which.fault;
      const WholeLoad load = LoadWhole(reader.File("load"));
      // The first read opens the file: a failure there opens nothing.
      const ErrorCode wanted =
          failOn == 1 && which.fault != Reader::Fault::kStop && which.fault != Reader::Fault::kChanged
              ? ErrorCode::kCannotOpenFile
              : which.load;
      // An error or a short count gives kCannotOpenFile on read 1 and kInvalidData on later reads;
      // kStopped and kFileChanged come through as they are on each read.
      EXPECT_EQ(load.code, wanted) << "read " << failOn;
    }
    // An image whose read fails gives no data.
    Reader reader(&contents);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(reader.File("open"), opened, testing::Context()).code, ErrorCode::kSuccess);
    // Picks the first read after the open. failOn names a single read, so the one after it
    // succeeds again, which the last check of this loop relies on.
    reader.failOn = reader.reads.size() + 1;
    reader.fault = which.fault;
    const ImageRead read = ReadImage(opened, 5);
    EXPECT_EQ(read.code, which.load);
    EXPECT_TRUE(read.elements.empty());
    // And the next read, which the reader gives, reads.
    EXPECT_EQ(ReadImage(opened, 5).code, ErrorCode::kSuccess);
  }
}

TEST(CallerFile, AReopenRefusesAnotherSizeOrHeader) {
  std::size_t imageBytes = 0;
  std::size_t attributeBytes = 0;
  const Bytes contents = ManyImages(0, imageBytes, attributeBytes);
  Reader reader(&contents);
  OpenedFile opened;
  ASSERT_EQ(OpenFile(reader.File("first"), opened, testing::Context()).code, ErrorCode::kSuccess);
  // Taken from the unchanged contents. Each copy below departs from them in one respect: longer in
  // its size alone, otherHeader in a single bit at byte 200 with the size kept.
  const std::string layout = EncodeLayout(opened);
  Bytes longer = contents;
  longer.push_back(0);
  Bytes otherHeader = contents;
  otherHeader[200] ^= 1;
  // The list holds pointers, so each Reader refers to the vectors above, which outlive it.
  for (const Bytes* changed : {&longer, &otherHeader}) {
    Reader again(changed);
    OpenedFile reopened;
    EXPECT_EQ(ReopenFile(again.File("again"), layout, reopened, testing::Context()).code, ErrorCode::kFileChanged);
  }
}

}  // namespace
}  // namespace vexload
