// A file's identity, and what the checkpoints of byte-delta and deflate
// blocks stand on: an opened file, one opened again by what an open learned,
// and the reads through both tell a file that is not the one the open saw,
// also one rewritten in place with the same size and header where the file
// system's times cannot show it.
#include "core/file_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "load/opened_file.h"
#include "readers/data_block.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/load_helpers.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::Bytes;

void WriteFile(const std::filesystem::path& path, const Bytes& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

FileIdentity IdentityOfPath(const std::string& path) {
  InputStream stream;
  FileIdentity identity;
  EXPECT_TRUE(OpenInputStream(stream, path.c_str()).Succeeded());
  EXPECT_TRUE(IdentityOfDescriptor(stream.descriptor, identity));
  CloseInputStream(stream);
  return identity;
}

struct TempFileOpen {
  InputStream stream;
  explicit TempFileOpen(const std::string& path) { EXPECT_TRUE(OpenInputStream(stream, path.c_str()).Succeeded()); }
  ~TempFileOpen() { CloseInputStream(stream); }
};

// Times well in the past, so that a rewrite now cannot fall within their resolution.
void SetTimesBack(const std::filesystem::path& path) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(10));
}

TEST(FileIdentity, SameFileOnlyWhileEveryFieldIsDeviceAndFileNumbersOnOneMachineAlone) {
  const FileIdentity learned{7, 2049, 131, 4096, 1700000000123456789, 1700000000223456789};
  EXPECT_TRUE(SameFile(learned, learned));
  struct Case {
    const char* change;
    FileIdentity now;
    bool same;
  };
  const Case cases[] = {
      {"size", {7, 2049, 131, 4097, learned.modified, learned.changed}, false},
      {"modification time", {7, 2049, 131, 4096, learned.modified + 1, learned.changed}, false},
      {"change time", {7, 2049, 131, 4096, learned.modified, learned.changed + 1}, false},
      {"file number", {7, 2049, 132, 4096, learned.modified, learned.changed}, false},
      {"device", {7, 2050, 131, 4096, learned.modified, learned.changed}, false},
      // A shared file system numbers a file differently on each client.
      {"other machine's numbers", {8, 9, 10, 4096, learned.modified, learned.changed}, true},
      {"other machine's time", {8, 2049, 131, 4096, learned.modified + 1, learned.changed}, false},
  };
  for (const Case& which : cases) EXPECT_EQ(SameFile(learned, which.now), which.same) << which.change;
  FileIdentity unknownMachine = learned;
  unknownMachine.machine = 0;
  EXPECT_TRUE(SameFile(unknownMachine, {0, 1, 2, 4096, learned.modified, learned.changed}));
}

TEST(FileIdentity, OfAnOpenFileAndOfThePathThatNamesIt) {
  const testing::TempFile file(Bytes(300, 1));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  FileIdentity identity;
  ASSERT_TRUE(IdentityOfDescriptor(stream.descriptor, identity));
  EXPECT_EQ(identity.size, 300u);
  EXPECT_NE(ThisMachine(), 0u);
  EXPECT_NE(identity.modified, 0);
  EXPECT_EQ(identity.links, 1u);
  FileIdentity reopened = IdentityOfPath(file.Path());
  reopened.machine = identity.machine = ThisMachine();
  EXPECT_TRUE(SameFile(identity, reopened));
#ifndef _WIN32
  // Renamed over by a file of the same bytes, or removed: the open file has no name left.
  for (const bool removed : {false, true}) {
    const TempFileOpen held(file.Path());
    if (removed) {
      std::filesystem::remove(file.path);
    } else {
      const std::filesystem::path other = testing::UnusedTempPath();
      WriteFile(other, Bytes(300, 1));
      std::filesystem::rename(other, file.path);
      FileIdentity now = IdentityOfPath(file.Path());
      now.machine = identity.machine;
      EXPECT_FALSE(SameFile(identity, now));
    }
    FileIdentity gone;
    ASSERT_TRUE(IdentityOfDescriptor(held.stream.descriptor, gone));
    EXPECT_EQ(gone.links, 0u) << removed;
    WriteFile(file.path, Bytes(300, 1));
  }
#endif
  CloseInputStream(stream);
}

// Two recordings of one shape whose data blocks have one size and differ
// throughout: byte-delta codes of random walks that stay in nibble mode, and
// raw samples and deflate streams (stored blocks) of noise; 2.5 million
// samples, so that the code has byte-delta checkpoints after its start.
constexpr std::uint32_t kRows = 500;
constexpr std::uint32_t kImageRows = 100;
constexpr std::uint32_t kImages = 50;

Bytes Recording(std::int32_t packType, std::uint64_t seed) {
  testing::BufferHeaderFields fields;
  fields.packType = packType;
  fields.bufferFormat = -4;
  fields.sizeX = kRows;
  fields.sizeY = kImageRows;
  fields.sizeF = kImages;
  std::vector<std::uint16_t> samples(std::size_t{kRows} * kImageRows * kImages);
  std::uint64_t state = seed;
  std::uint16_t walk = 30000;
  for (std::uint16_t& sample : samples) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    walk = static_cast<std::uint16_t>(walk + static_cast<int>((state >> 60) % 15) - 7);
    sample = packType == 1 ? walk : static_cast<std::uint16_t>(state >> 48);
  }
  Bytes data;
  if (packType == 1) {
    data = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(samples));
  } else {
    for (const std::uint16_t sample : samples) {
      data.push_back(static_cast<std::uint8_t>(sample));
      data.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    if (packType == 2) data = testing::EncodeZlibBlock(data);
  }
  return testing::Concat({testing::EncodeBufferHeader(fields), data, Bytes{1, 0, 0, 0, 0, 0, 0, 0}});
}

// Reads image k through the opened file and tells whether the file is
// unchanged after the read. The read of a changed file may fail (the old
// checkpoints on the new code) or give bytes; neither is data.
bool ReadAndCheck(OpenedFile& opened, std::uint64_t k, ErrorCode& code) {
  Bytes image(std::size_t{kRows} * kImageRows * 2);
  code =
      ReadImages(opened, k, k + 1, DataView{image.data(), kRows, kImageRows, ElementKind::kUint16}, testing::Context())
          .code;
  return IsUnchanged(opened, k * kImageRows);
}

TEST(FileIdentity, CodeRewrittenInPlaceWhereTheTimesCannotShowItIsFoundWhereItsCheckpointsStand) {
  for (const std::int32_t packType : {1, 2}) {
    SCOPED_TRACE(packType == 1 ? "byte-delta" : "deflate");
    const Bytes original = Recording(packType, 1);
    const Bytes replacing = Recording(packType, 2);
    ASSERT_EQ(original.size(), replacing.size());
    ASSERT_TRUE(std::equal(original.begin(), original.begin() + kHeaderSize, replacing.begin()));
    const testing::TempFile file(original);
    const std::string path = file.Path();
    OpenedFile opened;
    ASSERT_EQ(OpenFile(path.c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    FileLayout& layout = opened.state->layout;
    if (packType == 2) {
      std::get<DeflateBlock>(layout.block).intervalBytes = 8 * std::uint64_t{kRows} * kImageRows * 2;
      ASSERT_EQ(MakeCheckpoints(opened, testing::Context()), ErrorCode::kSuccess);
      ASSERT_GT(std::get<DeflateBlock>(layout.block).checkpoints.checkpoints.size(), 3u);
    } else {
      ASSERT_EQ(std::get<ByteDeltaBlock>(layout.block).checkpoints.size(), 3u);
    }
    // Unchanged: every read from every checkpoint passes.
    ErrorCode code = ErrorCode::kSuccess;
    for (std::uint64_t k = 0; k < kImages; ++k) {
      ASSERT_TRUE(ReadAndCheck(opened, k, code)) << k;
      ASSERT_EQ(code, ErrorCode::kSuccess) << k;
    }

    WriteFile(file.path, replacing);
    // The file system's times as the open saw them, as when the rewrite fell within their resolution.
    const FileIdentity now = IdentityOfPath(path);
    layout.identity = now;
    for (std::uint64_t k = 0; k < kImages; ++k) {
      EXPECT_FALSE(ReadAndCheck(opened, k, code)) << "open, image " << k;
      for (const bool forColumns : {false, true}) {
        FileLayout learned;
        ASSERT_TRUE(
            DecodeLayout(forColumns ? EncodeLayoutForColumns(layout, k * kImageRows) : EncodeLayout(layout), learned));
        OpenedFile again;
        ASSERT_EQ(ReopenFile(path.c_str(), learned, again, testing::Context()), ErrorCode::kSuccess);
        EXPECT_FALSE(ReadAndCheck(again, k, code)) << "opened again, image " << k;
        CloseFile(again);
      }
    }
    CloseFile(opened);
  }
}

// Only the code around the checkpoint a read starts from is digested: a byte
// changed there is found by every read that starts at that checkpoint.
TEST(FileIdentity, CodeChangedAtOneCheckpointIsFoundByTheReadsThatStartThere) {
  for (const std::int32_t packType : {1, 2}) {
    SCOPED_TRACE(packType == 1 ? "byte-delta" : "deflate");
    Bytes contents = Recording(packType, 1);
    const testing::TempFile file(contents);
    const std::string path = file.Path();
    OpenedFile opened;
    ASSERT_EQ(OpenFile(path.c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    FileLayout& layout = opened.state->layout;
    const std::uint64_t imageBytes = std::uint64_t{kRows} * kImageRows * 2;
    if (auto* deflate = std::get_if<DeflateBlock>(&layout.block)) deflate->intervalBytes = 8 * imageBytes;
    ASSERT_EQ(MakeCheckpoints(opened, testing::Context()), ErrorCode::kSuccess);
    // The second checkpoint after the start, and the first image that a read starts there for.
    const std::uint64_t offset = packType == 1 ? std::get<ByteDeltaBlock>(layout.block).checkpoints[2].offset
                                               : std::get<DeflateBlock>(layout.block).checkpoints.checkpoints[1].input;
    const std::uint64_t firstSample = packType == 1
                                          ? std::get<ByteDeltaBlock>(layout.block).checkpoints[2].sample
                                          : std::get<DeflateBlock>(layout.block).checkpoints.checkpoints[1].output / 2;
    const std::uint64_t imageSamples = std::uint64_t{kRows} * kImageRows;
    const std::uint64_t first = (firstSample + imageSamples - 1) / imageSamples;
    contents[static_cast<std::size_t>(offset) + 3] ^= 0x10;
    WriteFile(file.path, contents);
    layout.identity = IdentityOfPath(path);
    ErrorCode code = ErrorCode::kSuccess;
    EXPECT_FALSE(ReadAndCheck(opened, first, code)) << first;
    EXPECT_FALSE(ReadAndCheck(opened, first + 1, code)) << first + 1;
    CloseFile(opened);
  }
}

#ifndef _WIN32
// An open file renamed over or removed: its path no longer names it, even
// where the file system leaves its times as they were.
TEST(FileIdentity, OpenFileRenamedOverOrRemovedIsNoLongerTheFile) {
  for (const bool removed : {false, true}) {
    const testing::TempFile file(Recording(0, 1));
    OpenedFile opened;
    ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    ASSERT_TRUE(IsUnchanged(opened, 0));
    if (removed) {
      std::filesystem::remove(file.path);
    } else {
      const testing::TempFile other(Recording(0, 1));
      std::filesystem::rename(other.path, file.path);
    }
    ASSERT_TRUE(IdentityOfDescriptor(opened.state->stream.descriptor, opened.state->layout.identity));
    EXPECT_FALSE(IsUnchanged(opened, 0)) << removed;
    CloseFile(opened);
  }
}
#endif

// The file system's times: a rewrite in place with the same size and header,
// after the open, is another file for an open file and a reopened one.
TEST(FileIdentity, RewriteOfTheSameSizeAndHeaderIsSeenByItsTimes) {
  for (const std::int32_t packType : {0, 1, 2}) {
    SCOPED_TRACE(packType);
    const Bytes original = Recording(packType, 1);
    Bytes replacing = original;
    replacing[replacing.size() - 20] ^= 1;  // a byte of the data block's last image
    const testing::TempFile file(original);
    SetTimesBack(file.path);
    OpenedFile opened;
    ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    const FileLayout learned = opened.state->layout;
    EXPECT_TRUE(IsUnchanged(opened, 0));
    {
      std::fstream out(file.path, std::ios::binary | std::ios::in | std::ios::out);
      out.write(reinterpret_cast<const char*>(replacing.data()), static_cast<std::streamsize>(replacing.size()));
    }
    EXPECT_FALSE(IsUnchanged(opened, 0));
    CloseFile(opened);
    OpenedFile again;
    EXPECT_EQ(ReopenFile(file.Path().c_str(), learned, again, testing::Context()), ErrorCode::kFileChanged);
  }
}

}  // namespace
}  // namespace vexload
