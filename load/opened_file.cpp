#include "load/opened_file.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "attributes/attribute_reader.h"
#include "core/little_endian.h"
#include "core/positioned_file.h"
#include "readers/data_readers.h"
#include "readers/packed_columns.h"
#include "readers/parallel_reader.h"

namespace vexload {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Saturating, so that a damaged header's sizes compare as beyond any file.
std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }
std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

bool IsPacked(Packing packing) { return packing == Packing::kPacked8 || packing == Packing::kPacked12; }

// Bytes of one column in a raw or packed block.
std::uint64_t ColumnBytes(const DataBlockPlan& plan) {
  if (plan.packing == Packing::kPacked8) return PackedColumnBytes(plan.rows, 8);
  if (plan.packing == Packing::kPacked12) return PackedColumnBytes(plan.rows, 12);
  return std::uint64_t{plan.rows} * ElementSize(plan.kind);
}

std::uint64_t SampleCount(const DataBlockPlan& plan) { return std::uint64_t{plan.rows} * plan.columns; }

// Where the attribute block starts and what a read needs of the data block.
void LearnDataBlock(const PositionedFile& file, FileLayout& layout, StopCheck stop) {
  const DataBlockPlan& plan = layout.plan;
  const std::uint64_t size = layout.fileSize;
  switch (plan.packing) {
    case Packing::kRaw:
    case Packing::kPacked8:
    case Packing::kPacked12:
      layout.attributeStart = Add(kHeaderSize, Multiply(ColumnBytes(plan), plan.columns));
      return;
    case Packing::kByteDelta: {
      const std::uint64_t imageSamples = std::uint64_t{plan.rows} * layout.imageColumns;
      const std::uint64_t interval =
          imageSamples == 0
              ? kByteDeltaCheckpointSamples
              : Multiply(imageSamples, std::max<std::uint64_t>(1, kByteDeltaCheckpointSamples / imageSamples));
      layout.byteDelta = ScanByteDelta(file, kHeaderSize, size, SampleCount(plan), interval, stop);
      layout.attributeStart = layout.byteDelta.end;
      return;
    }
    case Packing::kDeflate: {
      const std::uint64_t imageBytes = Multiply(std::uint64_t{plan.rows} * layout.imageColumns, ElementSize(plan.kind));
      layout.deflateIntervalBytes =
          imageBytes == 0 ? kDeflateCheckpointBytes
                          : Multiply(imageBytes, std::max<std::uint64_t>(1, kDeflateCheckpointBytes / imageBytes));
      unsigned char lengthBytes[4] = {};
      const std::uint64_t start = kHeaderSize + sizeof lengthBytes;
      layout.deflate.start = start;
      layout.deflate.capacity = Multiply(SampleCount(plan), ElementSize(plan.kind));
      if (ReadAt(file, kHeaderSize, lengthBytes, sizeof lengthBytes) != sizeof lengthBytes) {
        layout.attributeStart = size;  // the reader's stream fails on the length
        return;
      }
      layout.deflate.bytes = std::min<std::uint64_t>(LoadUint32(lengthBytes), size - start);
      layout.attributeStart = start + layout.deflate.bytes;
      return;
    }
  }
}

ErrorCode OpenMeasured(const char* path, InputStream& stream, HeaderBytes& bytes) {
  if (path == nullptr || !OpenInputStream(stream, path)) return ErrorCode::kCannotOpenFile;
  if (ReadBytes(stream, bytes.data(), bytes.size()) != bytes.size()) return ErrorCode::kInvalidHeader;
  // Reads at any offset need a file of known size; a host that reports the
  // system's reason finds that of a seek on a pipe.
  if (stream.size == kUnknownSize) {
    errno = ESPIPE;
    return ErrorCode::kCannotOpenFile;
  }
  return ErrorCode::kSuccess;
}

// The offset of the code where a read of the block from firstColumn on
// starts decoding: the last checkpoint at or before that column, as the range
// readers choose it, else the code's or stream's start.
std::uint64_t DecodeStart(const FileLayout& layout, std::uint64_t firstColumn) {
  const std::uint64_t firstSample = Multiply(firstColumn, layout.plan.rows);
  if (layout.plan.packing == Packing::kByteDelta) {
    const auto& list = layout.byteDelta.checkpoints;
    const auto after = std::upper_bound(list.begin(), list.end(), firstSample,
                                        [](std::uint64_t sample, const auto& point) { return sample < point.sample; });
    return after == list.begin() ? kHeaderSize : std::prev(after)->offset;
  }
  const std::uint64_t firstByte = Multiply(firstSample, ElementSize(layout.plan.kind));
  const auto& list = layout.deflateCheckpoints.checkpoints;
  const auto after = std::upper_bound(list.begin(), list.end(), firstByte,
                                      [](std::uint64_t byte, const auto& point) { return byte < point.output; });
  return after == list.begin() ? layout.deflate.start : std::prev(after)->input;
}

// Adds the digests of the code at every place a read may start decoding
// that has none yet; raw and packed blocks have none.
void DigestDecodeStarts(const PositionedFile& file, FileLayout& layout) {
  std::vector<std::uint64_t> offsets;
  if (layout.plan.packing == Packing::kByteDelta) {
    for (const ByteDeltaCheckpoint& point : layout.byteDelta.checkpoints) offsets.push_back(point.offset);
  } else if (layout.plan.packing == Packing::kDeflate) {
    offsets.push_back(layout.deflate.start);
    for (const DeflateCheckpoint& point : layout.deflateCheckpoints.checkpoints) offsets.push_back(point.input);
  }
  std::vector<CodeDigest>& digests = layout.codeDigests;
  for (const std::uint64_t offset : offsets) {
    const auto at =
        std::lower_bound(digests.begin(), digests.end(), offset,
                         [](const CodeDigest& digest, std::uint64_t value) { return digest.offset < value; });
    if (at == digests.end() || at->offset != offset) {
      digests.insert(at, {offset, DigestAround(file, offset, kHeaderSize)});
    }
  }
}

}  // namespace

ErrorCode LearnHeader(FileLayout& layout) {
  layout.header = ParseFileHeader(layout.headerBytes);
  if (const ErrorCode code = PlanDataBlock(layout.header, layout.plan); code != ErrorCode::kSuccess) return code;
  // Ny as the description reports it: the columns of one image.
  const double ny = DescribeFile(layout.header, AttributeValues{}).ny;
  layout.imageColumns = ny >= 1 ? static_cast<std::uint64_t>(ny) : 0;
  layout.imageCount = layout.imageColumns == 0 ? 0 : layout.plan.columns / layout.imageColumns;
  return ErrorCode::kSuccess;
}

ErrorCode OpenFile(const char* path, OpenedFile& opened, StopCheck stop) {
  try {
    FileLayout& layout = opened.layout;
    layout = FileLayout{};
    opened.description = FileDescription{};
    // The stream asks it before each of its reads, and waits; the pass over a
    // byte-delta code between its pieces.
    opened.stream.stop = stop;
    ErrorCode code = OpenMeasured(path, opened.stream, layout.headerBytes);
    if (opened.stream.stopped) code = ErrorCode::kStopped;
    if (code == ErrorCode::kSuccess) {
      layout.fileSize = opened.stream.size;
      IdentityOfDescriptor(opened.stream.descriptor, layout.identity);
      layout.identity.machine = ThisMachine();
      code = LearnHeader(layout);
    }
    if (code != ErrorCode::kSuccess) {
      CloseFile(opened);
      return code;
    }
    LearnDataBlock(PositionedFileOf(opened.stream.descriptor), layout, stop);
    if (layout.byteDelta.code == ErrorCode::kStopped) {
      CloseFile(opened);
      return ErrorCode::kStopped;
    }
    DigestDecodeStarts(PositionedFileOf(opened.stream.descriptor), layout);

    AttributeValues values;
    SeekTo(opened.stream, layout.attributeStart);
    std::string attributeText = ReadAttributes(opened.stream, TakesAttributeValues(layout.header) ? &values : nullptr);
    // As a load ends: a stop is the outcome, and a read that failed mid-file
    // leaves the rest of the file unknown.
    if (opened.stream.stopped || opened.stream.readError) {
      const ErrorCode outcome = opened.stream.stopped ? ErrorCode::kStopped : ErrorCode::kInvalidData;
      CloseFile(opened);
      return outcome;
    }
    opened.description = DescribeFile(layout.header, values);
    opened.description.attributes = std::move(attributeText);
    opened.description.source = path;
    return ErrorCode::kSuccess;
  } catch (const std::bad_alloc&) {
    CloseFile(opened);
    return ErrorCode::kUnknownError;
  }
}

void CloseFile(OpenedFile& opened) { CloseInputStream(opened.stream); }

ReopenOutcome ReopenFile(const char* path, const FileLayout& learned, OpenedFile& opened) {
  HeaderBytes bytes{};
  const ErrorCode code = OpenMeasured(path, opened.stream, bytes);
  if (code == ErrorCode::kCannotOpenFile && opened.stream.descriptor < 0) return ReopenOutcome::kCannotOpen;
  FileIdentity now;
  const bool measured = code == ErrorCode::kSuccess && IdentityOfDescriptor(opened.stream.descriptor, now);
  now.machine = ThisMachine();
  if (!measured || opened.stream.size != learned.fileSize || bytes != learned.headerBytes ||
      !SameFile(learned.identity, now)) {
    CloseFile(opened);
    return ReopenOutcome::kChanged;
  }
  opened.layout = learned;
  opened.description = FileDescription{};
  return ReopenOutcome::kSame;
}

bool IsUnchanged(const OpenedFile& opened, std::uint64_t firstColumn) {
  const FileLayout& layout = opened.layout;
  // Without the machine: an open descriptor's device and file numbers stay as they were.
  FileIdentity now;
  if (!IdentityOfDescriptor(opened.stream.descriptor, now) || !SameFile(layout.identity, now) || now.links == 0) {
    return false;
  }
  if (layout.plan.packing != Packing::kByteDelta && layout.plan.packing != Packing::kDeflate) return true;
  const std::uint64_t start = DecodeStart(layout, firstColumn);
  const auto& digests = layout.codeDigests;
  const auto at = std::lower_bound(digests.begin(), digests.end(), start,
                                   [](const CodeDigest& digest, std::uint64_t value) { return digest.offset < value; });
  // A layout made for other reads may lack the digest of this start.
  if (at == digests.end() || at->offset != start) return true;
  return at->digest == DigestAround(PositionedFileOf(opened.stream.descriptor), start, kHeaderSize);
}

ErrorCode CheckColumns(const FileLayout& layout, std::uint64_t first, std::uint64_t count) {
  const DataBlockPlan& plan = layout.plan;
  if (first > plan.columns || count > plan.columns - first) return ErrorCode::kUnknownError;
  if (count == 0) return ErrorCode::kSuccess;
  const std::uint64_t end = first + count;
  const std::uint64_t size = layout.fileSize;
  std::uint64_t needed = 0;
  switch (plan.packing) {
    case Packing::kRaw:
    case Packing::kPacked8:
    case Packing::kPacked12:
      needed = Add(kHeaderSize, Multiply(ColumnBytes(plan), end));
      // The fill byte after the last sample carries none and may be missing.
      if (plan.packing == Packing::kPacked8) needed -= plan.rows % 2;
      break;
    case Packing::kByteDelta:
      return std::uint64_t{plan.rows} * end <= layout.byteDelta.decodedSamples ? ErrorCode::kSuccess
                                                                               : ErrorCode::kInvalidData;
    case Packing::kDeflate:
      needed = Add(kHeaderSize, MinimumDataBlockBytes(Packing::kDeflate, plan.rows, end, plan.kind));
      break;
  }
  return needed <= size ? ErrorCode::kSuccess : ErrorCode::kInvalidData;
}

bool NeedsCheckpoints(const FileLayout& layout, std::uint64_t firstColumn) {
  if (layout.plan.packing != Packing::kDeflate || layout.deflateCheckpoints.made) return false;
  const std::uint64_t firstByte = Multiply(Multiply(firstColumn, layout.plan.rows), ElementSize(layout.plan.kind));
  return firstByte >= layout.deflateIntervalBytes;
}

ErrorCode MakeCheckpoints(OpenedFile& opened, StopCheck stop) {
  FileLayout& layout = opened.layout;
  if (layout.plan.packing != Packing::kDeflate || layout.deflateCheckpoints.made) return ErrorCode::kSuccess;
  if (opened.stream.descriptor < 0) return ErrorCode::kUnknownError;
  try {
    // One thread reads, in the budget that large loads share.
    const CallerSlot reading;
    DeflateCheckpoints made = CheckpointDeflateStream(PositionedFileOf(opened.stream.descriptor), layout.deflate,
                                                      layout.deflateIntervalBytes, stop);
    // A stopped pass is not kept: a later read makes them whole.
    if (IsStopRequested(stop)) return ErrorCode::kStopped;
    layout.deflateCheckpoints = std::move(made);
    DigestDecodeStarts(PositionedFileOf(opened.stream.descriptor), layout);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kUnknownError;
  }
  return ErrorCode::kSuccess;
}

ErrorCode ReadColumns(OpenedFile& opened, std::uint64_t first, const DataView& view, StopCheck stop) {
  const FileLayout& layout = opened.layout;
  const DataBlockPlan& plan = layout.plan;
  if (opened.stream.descriptor < 0 || view.rows != plan.rows || view.kind != plan.kind || first > plan.columns ||
      view.columns > plan.columns - first) {
    return ErrorCode::kUnknownError;
  }
  if (const ErrorCode code = CheckColumns(layout, first, view.columns); code != ErrorCode::kSuccess) return code;
  if (NeedsCheckpoints(layout, first)) {
    if (const ErrorCode code = MakeCheckpoints(opened, stop); code != ErrorCode::kSuccess) return code;
  }
  const PositionedFile file = PositionedFileOf(opened.stream.descriptor);
  try {
    if (plan.packing == Packing::kRaw || IsPacked(plan.packing)) {
      const bool manyThreads = ByteCount(view) >= ParallelReadMinimumBytes(plan.packing);
      const std::size_t helpers = manyThreads ? LoadThreads() - 1 : 0;
      const PieceOutcome outcome = ReadColumnRange(file, kHeaderSize, plan.packing, first, view, helpers, true, stop);
      if (outcome == PieceOutcome::kStopped) return ErrorCode::kStopped;
      return outcome == PieceOutcome::kDone ? ErrorCode::kSuccess : ErrorCode::kInvalidData;
    }
    // One thread reads, in the budget that large loads share.
    const CallerSlot reading;
    if (plan.packing == Packing::kByteDelta) {
      return ReadByteDeltaRange(file, layout.byteDelta, first * plan.rows, view, stop);
    }
    return ReadDeflateRange(file, layout.deflate, &layout.deflateCheckpoints,
                            first * plan.rows * ElementSize(plan.kind), view, stop);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kUnknownError;
  }
}

ErrorCode ReadImages(OpenedFile& opened, std::uint64_t first, std::uint64_t last, const DataView& view,
                     StopCheck stop) {
  const FileLayout& layout = opened.layout;
  if (first > last || last > layout.imageCount || view.columns != (last - first) * layout.imageColumns) {
    return ErrorCode::kUnknownError;
  }
  return ReadColumns(opened, first * layout.imageColumns, view, stop);
}

}  // namespace vexload
