/*
 * Opens a file once, keeps what was learned of it in an OpenedFileState, and then reads any range
 * of its columns or images. An open goes from the header through the data block's layout and
 * digests to the attribute block, while ReopenFile takes a layout learned earlier and checks that
 * the file still matches it. The reads of columns, images and image rows all end in ReadBands,
 * which checks the request, makes missing deflate checkpoints and reads through SourceOf.
 * CloseFile closes the stream but keeps the state, so layout and description can still be asked
 * for afterwards, while reads are refused.
 */
#include "load/opened_file.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "attributes/attribute_reader.h"
#include "core/worker_pool.h"
#include "header/buffer_header.h"
#include "header/legacy_header.h"
#include "load/describe_file.h"
#include "load/load_file.h"

namespace vexload {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Saturating, so that a damaged header's sizes compare as beyond any file.
std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }
// The test comes before the sum, which would wrap: for a = kMax - 1 and b = 5, 5 > 1 gives kMax,
// where the plain sum would be 3.
std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// For a path the source is bounded by layout.fileSize, so that field must be set before the first
// call.
ByteSource SourceOf(const OpenedFileState& state) {
  return state.caller != nullptr ? state.callerSource : PositionedSource(state.file, state.layout.fileSize);
}

// The block's layout as the open learns it: a byte-delta code's pass, the
// interval of a deflate stream's checkpoints.
Outcome LearnDataBlock(OpenedFileState& state, const ReadContext& context) {
  FileLayout& layout = state.layout;
  const DataBlockPlan& plan = layout.plan;
  const ByteSource source = SourceOf(state);
  if (Outcome outcome = LearnBlock(source, plan, kHeaderSize, context.stop, layout.block); !outcome.Succeeded()) {
    return outcome;
  }
  if (auto* coded = std::get_if<ByteDeltaBlock>(&layout.block)) {
    // The interval is a whole number of images, at least one, so that checkpoints fall on image
    // boundaries. Images of 300000 samples give 1048576 / 300000 = 3 images, or 900000 samples; an
    // image of 4194304 samples gives 0, raised to 1, so one checkpoint per image. Without image
    // columns the plain constant serves and nothing is divided by zero.
    const std::uint64_t imageSamples = std::uint64_t{plan.rows} * layout.imageColumns;
    const std::uint64_t interval =
        imageSamples == 0
            ? kByteDeltaCheckpointSamples
            : Multiply(imageSamples, std::max<std::uint64_t>(1, kByteDeltaCheckpointSamples / imageSamples));
    if (Outcome outcome = PassByteDelta(source, plan, interval, context, *coded); !outcome.Succeeded()) return outcome;
  }
  if (auto* deflate = std::get_if<DeflateBlock>(&layout.block)) {
    // The same rounding in bytes of output: images of 512 x 512 two-byte samples take 524288
    // bytes, so 4194304 / 524288 = 8 images make an interval. Only the interval is set here; the
    // checkpoints wait for MakeCheckpoints.
    const std::uint64_t imageBytes = Multiply(std::uint64_t{plan.rows} * layout.imageColumns, ElementSize(plan.kind));
    deflate->intervalBytes =
        imageBytes == 0 ? kDeflateCheckpointBytes
                        : Multiply(imageBytes, std::max<std::uint64_t>(1, kDeflateCheckpointBytes / imageBytes));
  }
  // Must follow the byte-delta pass, since the end of such a code is known only once it has been
  // decoded.
  layout.attributeStart = BlockEnd(source, plan, layout.block);
  return Outcome();
}

// Opens the file and reads its header: a file that cannot be read at any
// offset gives the error number of a seek on a pipe.
Outcome OpenMeasured(const char* path, OpenedFileState& state, HeaderBytes& bytes, FileIdentity& identity,
                     const StopCheck& stop) {
  if (Outcome outcome = OpenInputStream(state.stream, path, &identity); !outcome.Succeeded()) return outcome;
  if (ReadBytesOnly(state.stream, bytes.data(), bytes.size(), stop) != bytes.size()) {
    return state.stream.fault.code == ErrorCode::kStopped ? state.stream.fault : Outcome(ErrorCode::kInvalidHeader);
  }
  // Tested after the header is read, so a pipe that ends within the header gives kInvalidHeader
  // instead.
  if (state.stream.size == kUnknownSize) return Outcome(ErrorCode::kCannotOpenFile, ESPIPE);
  state.file = PositionedFileOf(state.stream.descriptor);
  return Outcome();
}

// The caller's file, its first bytes read, as the state's stream; the header
// bytes from them.
Outcome OpenCaller(const CallerFile& file, OpenedFileState& state, HeaderBytes& bytes, const StopCheck& stop) {
  // The bytes live on the heap and belong to the state, so the source made from them below stays
  // usable for as long as the state exists.
  state.caller = std::make_unique<CallerBytes>(CallerBytes{file, {}});
  if (Outcome outcome = ReadCallerStart(*state.caller, stop); !outcome.Succeeded()) return outcome;
  state.callerSource = CallerSource(*state.caller);
  OpenSourceStream(state.stream, state.callerSource);
  if (ReadBytes(state.stream, bytes.data(), bytes.size(), stop) != bytes.size()) {
    return state.stream.fault.code == ErrorCode::kStopped ? state.stream.fault : Outcome(ErrorCode::kInvalidHeader);
  }
  return Outcome();
}

// A state alone does not mean an open file: CloseFile and failed opens leave one behind with its
// stream closed.
bool IsOpen(const OpenedFile& opened) { return opened.state != nullptr && IsStreamOpen(opened.state->stream); }

// The offset of the code where a read of the block from firstColumn on
// starts decoding: the last checkpoint at or before that column, as the
// readers choose it, else the code's or stream's start; 0 for raw and packed
// blocks, read at their own offsets.
std::uint64_t DecodeStart(const FileLayout& layout, std::uint64_t firstColumn) {
  const std::uint64_t firstSample = Multiply(firstColumn, layout.plan.rows);
  if (const auto* coded = std::get_if<ByteDeltaBlock>(&layout.block)) {
    const auto& list = coded->checkpoints;
    // upper_bound finds the first checkpoint beyond the sample, so the one before it is the last
    // at or before. With checkpoints at samples 900000 and 1800000, sample 1000000 starts at the
    // first, and sample 400000 has none before it and starts right after the header.
    const auto after = std::upper_bound(list.begin(), list.end(), firstSample,
                                        [](std::uint64_t sample, const auto& point) { return sample < point.sample; });
    return after == list.begin() ? kHeaderSize : std::prev(after)->offset;
  }
  const auto* deflate = std::get_if<DeflateBlock>(&layout.block);
  if (deflate == nullptr) return 0;
  // Deflate checkpoints are searched by their position in the inflated output, but the answer is
  // their position in the compressed input, which is what the digests are keyed by.
  const std::uint64_t firstByte = Multiply(firstSample, ElementSize(layout.plan.kind));
  const auto& list = deflate->checkpoints.checkpoints;
  const auto after = std::upper_bound(list.begin(), list.end(), firstByte,
                                      [](std::uint64_t byte, const auto& point) { return byte < point.output; });
  return after == list.begin() ? deflate->stream.start : std::prev(after)->input;
}

// Adds the digests of the code at every place a read may start decoding
// that has none yet; raw and packed blocks have none.
void DigestDecodeStarts(const ByteSource& source, FileLayout& layout) {
  std::vector<std::uint64_t> offsets;
  if (const auto* coded = std::get_if<ByteDeltaBlock>(&layout.block)) {
    for (const ByteDeltaCheckpoint& point : coded->checkpoints) offsets.push_back(point.offset);
  } else if (const auto* deflate = std::get_if<DeflateBlock>(&layout.block)) {
    // A read that starts before the first checkpoint inflates from the stream's start, so that
    // place needs a digest too, also while no checkpoints exist.
    offsets.push_back(deflate->stream.start);
    for (const DeflateCheckpoint& point : deflate->checkpoints.checkpoints) offsets.push_back(point.input);
  }
  std::vector<CodeDigest>& digests = layout.codeDigests;
  for (const std::uint64_t offset : offsets) {
    // Keeps the list in order of offset and free of duplicates, as the binary search in
    // IsUnchanged requires. With digests at 100 and 900, offset 500 goes between them, and a
    // second 900 adds nothing. A digest already there is not taken anew, so it goes on describing
    // the code as first seen.
    const auto at =
        std::lower_bound(digests.begin(), digests.end(), offset,
                         [](const CodeDigest& digest, std::uint64_t value) { return digest.offset < value; });
    if (at == digests.end() || at->offset != offset) {
      digests.insert(at, {offset, DigestAround(source, offset, kHeaderSize)});
    }
  }
}

}  // namespace

// The delete stands where OpenedFileState is a complete type, as it must be for its destructor to
// run.
void OpenedFileCloser::operator()(OpenedFileState* state) const { delete state; }

// Needs headerBytes filled in. When the plan is refused, the image columns and count are not set.
Outcome LearnHeader(FileLayout& layout) {
  layout.header = ParseFileHeader(layout.headerBytes);
  if (const ErrorCode code = PlanDataBlock(layout.header, layout.plan); code != ErrorCode::kSuccess) return code;
  // Ny as the description reports it: the columns of one image.
  const double ny = DescribeFile(layout.header, AttributeValues{}).ny;
  // The comparison is also false for NaN, so NaN, zero, negative values and fractions below 1 all
  // give 0 columns, and the next line then avoids a division by zero.
  layout.imageColumns = ny >= 1 ? static_cast<std::uint64_t>(ny) : 0;
  // Integer division leaves out an unfinished last image: 1000 columns at 64 per image give 15
  // images, and the last 40 columns belong to none.
  layout.imageCount = layout.imageColumns == 0 ? 0 : layout.plan.columns / layout.imageColumns;
  return Outcome();
}

namespace {

// The open after the header is read: the data block learned, the attribute
// block read, the file described.
Outcome LearnOpenedFile(Outcome outcome, const char* source, OpenedFile& opened, const ReadContext& context) {
  // Takes the outcome of opening the file as its input, so that a failed open and a failed step
  // here are cleaned up in the same place. Each step runs only if the ones before it succeeded.
  try {
    OpenedFileState& state = *opened.state;
    FileLayout& layout = state.layout;
    if (outcome.Succeeded()) outcome = LearnHeader(layout);
    if (outcome.Succeeded()) outcome = LearnDataBlock(state, context);
    if (!outcome.Succeeded()) {
      CloseFile(opened);
      return outcome;
    }
    // Comes after LearnDataBlock, which yields the byte-delta checkpoints and the deflate stream's
    // start that are digested here.
    DigestDecodeStarts(SourceOf(state), layout);

    AttributeValues values;
    // The data block was learned through a source at its own offsets, so the stream has to be
    // moved to the attribute block first.
    SeekTo(state.stream, layout.attributeStart, context.stop);
    if (state.caller != nullptr) ReadRestAhead(state.stream, kCallerAttributeBytes, context.stop);
    std::string attributeText =
        ReadAttributes(state.stream, TakesAttributeValues(layout.header) ? &values : nullptr, context.stop);
    // As a load ends: a stop is the outcome, and a read that failed mid-file
    // leaves the rest of the file unknown.
    if (!state.stream.fault.Succeeded()) {
      // Copied out before the close, because the fault is part of the stream being closed.
      outcome = state.stream.fault;
      CloseFile(opened);
      return outcome;
    }
    state.description = DescribeFile(layout.header, values);
    state.description.attributes = std::move(attributeText);
    state.description.source = source;
    return Outcome();
  } catch (const std::bad_alloc&) {
    CloseFile(opened);
    return Outcome(ErrorCode::kUnknownError);
  }
}

}  // namespace

Outcome OpenFile(const char* path, OpenedFile& opened, const ReadContext& context) {
  try {
    // Replaces the state of a file opened earlier in the same object, and what DescriptionOf
    // returned for it dangles from here on.
    opened.state.reset(new OpenedFileState());
    OpenedFileState& state = *opened.state;
    FileLayout& layout = state.layout;
    Outcome outcome = OpenMeasured(path, state, layout.headerBytes, layout.identity, context.stop);
    if (outcome.Succeeded()) {
      // Set before LearnOpenedFile, whose reads through SourceOf are bounded by it.
      layout.fileSize = state.stream.size;
      // OpenMeasured fills in the rest of the identity. ReopenFile sets the same field in its own
      // before it compares the two.
      layout.identity.machine = ThisMachine();
    }
    return LearnOpenedFile(outcome, path, opened, context);
  } catch (const std::bad_alloc&) {
    CloseFile(opened);
    return Outcome(ErrorCode::kUnknownError);
  }
}

Outcome OpenFile(const CallerFile& file, OpenedFile& opened, const ReadContext& context) {
  try {
    opened.state.reset(new OpenedFileState());
    OpenedFileState& state = *opened.state;
    FileLayout& layout = state.layout;
    const Outcome outcome = OpenCaller(file, state, layout.headerBytes, context.stop);
    // The size is what the caller states, and no identity is recorded: the file system is not
    // asked about such a file.
    layout.fileSize = file.size;
    return LearnOpenedFile(outcome, file.name, opened, context);
  } catch (const std::bad_alloc&) {
    CloseFile(opened);
    return Outcome(ErrorCode::kUnknownError);
  }
}

// Does nothing without a state, so the error paths can call it whether or not the state was ever
// made.
void CloseFile(OpenedFile& opened) {
  if (opened.state == nullptr) return;
  // Dropped before the stream is closed, since it was made from the stream's descriptor.
  opened.state->file = PositionedFile{};
  CloseInputStream(opened.state->stream);
}

// Needs a state, which is not checked. The reference holds until the next open or reopen into the
// same object, or its end.
const FileDescription& DescriptionOf(const OpenedFile& opened) { return opened.state->description; }

// Answers from the layout alone, so it also works after CloseFile, but it needs a state. leadBytes
// stays at its default for raw and packed blocks, which are read without decoding what lies
// before.
ImageGeometry GeometryOf(const OpenedFile& opened) {
  const FileLayout& layout = opened.state->layout;
  ImageGeometry geometry;
  geometry.rows = layout.plan.rows;
  geometry.columns = layout.plan.columns;
  geometry.kind = layout.plan.kind;
  geometry.imageColumns = layout.imageColumns;
  geometry.imageCount = layout.imageCount;
  geometry.raw = layout.plan.packing == Packing::kRaw;
  geometry.dataOffset = kHeaderSize;
  if (const auto* deflate = std::get_if<DeflateBlock>(&layout.block)) geometry.leadBytes = deflate->intervalBytes;
  if (std::holds_alternative<ByteDeltaBlock>(layout.block)) {
    // The larger of one image and the constant bounds the interval that LearnDataBlock chose. For
    // images of 300000 samples the interval is 900000, and the bound used here is 1048576.
    const std::uint64_t imageSamples = Multiply(layout.plan.rows, layout.imageColumns);
    // A header's image may claim more samples than 2^64 bytes hold.
    const std::uint64_t samples = std::min(std::max(imageSamples, kByteDeltaCheckpointSamples), UINT64_MAX / 8);
    // With samples capped at an eighth of the range, the product cannot wrap for elements of up to
    // 8 bytes.
    geometry.leadBytes = samples * ElementSize(layout.plan.kind);
  }
  const FileHeader& header = layout.header;
  if (header.kind == HeaderKind::kBuffer) {
    geometry.planes = CountBufferPlanes(header.buffer);
    geometry.slices = header.buffer.sizeZ;
    geometry.frames = header.buffer.sizeF;
  } else {
    geometry.planes = CountLegacyPlanes(header.legacy);
    geometry.slices = 1;
    geometry.frames = ComputeImageDims(header.legacy).nf;
  }
  return geometry;
}

DataBlockPlace PlaceOf(const OpenedFile& opened) {
  const FileLayout& layout = opened.state->layout;
  // Raw and packed blocks have columns of a fixed size, so column k lies at the start plus k times
  // ColumnBytes. Columns of a coded block have no offset of their own, hence the two zeros.
  // std::visit needs an overload for each alternative, so a new kind of block does not compile
  // until it has one here.
  struct Placer {
    const FileLayout& layout;
    DataBlockPlace operator()(const RawBlock& block) const {
      return {"raw", block.start, ColumnBytes(layout.plan), block.start, layout.attributeStart};
    }
    DataBlockPlace operator()(const PackedBlock& block) const {
      return {block.bitsPerSample == 8 ? "packed8" : "packed12", block.start, ColumnBytes(layout.plan), block.start,
              layout.attributeStart};
    }
    DataBlockPlace operator()(const ByteDeltaBlock& block) const {
      return {"byte-delta", 0, 0, kHeaderSize, block.end};
    }
    DataBlockPlace operator()(const DeflateBlock& block) const {
      return {"deflate", 0, 0, block.stream.start, block.stream.start + block.stream.bytes};
    }
  };
  return std::visit(Placer{layout}, layout.block);
}

// Reads the header again and compares it with the learned one, but neither learns the data block
// nor reads the attribute block: the layout is taken over as given, and the description stays as
// constructed.
Outcome ReopenFile(const char* path, const FileLayout& learned, OpenedFile& opened, const ReadContext& context) {
  opened.state.reset(new OpenedFileState());
  OpenedFileState& state = *opened.state;
  HeaderBytes bytes{};
  FileIdentity now;
  Outcome outcome = OpenMeasured(path, state, bytes, now, context.stop);
  // With no descriptor nothing was opened, and the system's error is the answer. A file that opens
  // but has no known size also gives kCannotOpenFile, yet it holds a descriptor and goes on to
  // count as changed, since the learned file had a size.
  if (outcome.code == ErrorCode::kCannotOpenFile && state.stream.descriptor < 0) return outcome;
  if (outcome.code == ErrorCode::kStopped) {
    CloseFile(opened);
    return outcome;
  }
  now.machine = ThisMachine();
  // A file now too short for its header fails in OpenMeasured and is reported as changed too, not
  // as a bad header.
  if (!outcome.Succeeded() || state.stream.size != learned.fileSize || bytes != learned.headerBytes ||
      !SameFile(learned.identity, now)) {
    CloseFile(opened);
    return Outcome(ErrorCode::kFileChanged);
  }
  // Taken over only after all comparisons, because its offsets and checkpoints mean nothing for a
  // different file.
  state.layout = learned;
  return Outcome();
}

Outcome ReopenFile(const CallerFile& file, const FileLayout& learned, OpenedFile& opened, const ReadContext& context) {
  opened.state.reset(new OpenedFileState());
  OpenedFileState& state = *opened.state;
  HeaderBytes bytes{};
  const Outcome outcome = OpenCaller(file, state, bytes, context.stop);
  // A reader that fails or is stopped says nothing about the file, so its outcome is passed on
  // rather than kFileChanged.
  if (outcome.code == ErrorCode::kCannotOpenFile || outcome.code == ErrorCode::kStopped) {
    CloseFile(opened);
    return outcome;
  }
  // The caller's own identity of the file (an ETag) is the caller's to check.
  if (!outcome.Succeeded() || file.size != learned.fileSize || bytes != learned.headerBytes) {
    CloseFile(opened);
    return Outcome(ErrorCode::kFileChanged);
  }
  state.layout = learned;
  return Outcome();
}

Outcome ReopenFile(const char* path, std::string_view layout, OpenedFile& opened, const ReadContext& context) {
  try {
    FileLayout learned;
    // Decoded before anything is opened: refused bytes give kMisuse and leave a file already open
    // in the object as it was.
    if (!DecodeLayout(layout, learned)) return Outcome(ErrorCode::kMisuse);
    return ReopenFile(path, learned, opened, context);
  } catch (const std::bad_alloc&) {
    CloseFile(opened);
    return Outcome(ErrorCode::kUnknownError);
  }
}

Outcome ReopenFile(const CallerFile& file, std::string_view layout, OpenedFile& opened, const ReadContext& context) {
  try {
    FileLayout learned;
    if (!DecodeLayout(layout, learned)) return Outcome(ErrorCode::kMisuse);
    return ReopenFile(file, learned, opened, context);
  } catch (const std::bad_alloc&) {
    CloseFile(opened);
    return Outcome(ErrorCode::kUnknownError);
  }
}

// Answers for a read that starts at firstColumn. For a path the descriptor's identity must still
// match; for a byte-delta or deflate block the code around the place where that read starts
// decoding must also have its recorded digest.
bool IsUnchanged(const OpenedFile& opened, std::uint64_t firstColumn) {
  if (!IsOpen(opened)) return false;
  const OpenedFileState& state = *opened.state;
  const FileLayout& layout = state.layout;
  // Without the machine: an open descriptor's device and file numbers stay as they were.
  FileIdentity now;
  // A link count of 0 means that the file was deleted or replaced under its name while the
  // descriptor still holds the old one. A file that the caller reads has no descriptor to ask.
  if (state.caller == nullptr &&
      (!IdentityOfDescriptor(state.stream.descriptor, now) || !SameFile(layout.identity, now) || now.links == 0)) {
    return false;
  }
  const std::uint64_t start = DecodeStart(layout, firstColumn);
  // Raw and packed blocks have no decoding state that a checkpoint could carry, so there is no
  // digest to compare.
  if (start == 0) return true;
  const auto& digests = layout.codeDigests;
  const auto at = std::lower_bound(digests.begin(), digests.end(), start,
                                   [](const CodeDigest& digest, std::uint64_t value) { return digest.offset < value; });
  // A layout made for other reads may lack the digest of this start.
  if (at == digests.end() || at->offset != start) return true;
  return at->digest == DigestAround(SourceOf(state), start, kHeaderSize);
}

Outcome CheckColumns(const FileLayout& layout, std::uint64_t first, std::uint64_t count) {
  const DataBlockPlan& plan = layout.plan;
  // Subtracting avoids a sum that could wrap. For 100 columns, first 90 and count 20 fail since 20
  // > 10, and a count near 2^64 fails as well. Past this line first + count is at most
  // plan.columns.
  if (first > plan.columns || count > plan.columns - first) return Outcome(ErrorCode::kMisuse);
  // An empty range succeeds even if the file is cut short before its first sample.
  if (count == 0) return Outcome();
  const std::uint64_t end = first + count;
  if (const auto* coded = std::get_if<ByteDeltaBlock>(&layout.block)) {
    // The open's pass counted the samples that the code really yields, so the answer is exact: 512
    // rows up to column 10 need 5120 decoded samples.
    return std::uint64_t{plan.rows} * end <= coded->decodedSamples ? Outcome() : Outcome(ErrorCode::kInvalidData);
  }
  // The bound of a full load, for the columns up to the range's end.
  const std::uint64_t needed = Add(kHeaderSize, FewestBlockBytes(plan.packing, plan.rows, end, plan.kind));
  return needed <= layout.fileSize ? Outcome() : Outcome(ErrorCode::kInvalidData);
}

Outcome CheckColumns(const OpenedFile& opened, std::uint64_t first, std::uint64_t count) {
  if (opened.state == nullptr) return Outcome(ErrorCode::kMisuse);
  return CheckColumns(opened.state->layout, first, count);
}

// True when the read would otherwise inflate an interval or more before its first column. With
// 1024 bytes per column and an interval of 4194304, column 4096 needs checkpoints and column 4095
// does not.
bool NeedsCheckpoints(const FileLayout& layout, std::uint64_t firstColumn) {
  const auto* deflate = std::get_if<DeflateBlock>(&layout.block);
  if (deflate == nullptr || deflate->checkpoints.made) return false;
  const std::uint64_t firstByte = Multiply(Multiply(firstColumn, layout.plan.rows), ElementSize(layout.plan.kind));
  return firstByte >= deflate->intervalBytes;
}

bool NeedsCheckpoints(const OpenedFile& opened, std::uint64_t first) {
  return opened.state != nullptr && NeedsCheckpoints(opened.state->layout, first);
}

Outcome MakeCheckpoints(OpenedFile& opened, const ReadContext& context) {
  if (opened.state == nullptr) return Outcome(ErrorCode::kMisuse);
  auto* deflate = std::get_if<DeflateBlock>(&opened.state->layout.block);
  // Nothing to make counts as success, also on a closed file, because the test for an open one
  // comes after.
  if (deflate == nullptr || deflate->checkpoints.made) return Outcome();
  if (!IsOpen(opened)) return Outcome(ErrorCode::kMisuse);
  try {
    const ByteSource source = SourceOf(*opened.state);
    // Filled apart from the layout, so a pass that fails or is stopped leaves the layout without
    // half a list.
    DeflateCheckpoints made;
    const Outcome outcome = RunOnCallingThread(
        [&](const StopCheck& stop) {
          return CheckpointDeflateStream(source, deflate->stream, deflate->intervalBytes, stop, made);
        },
        context.stop);
    // A stopped pass is not kept: a later read makes them whole.
    if (!outcome.Succeeded()) return outcome;
    deflate->checkpoints = std::move(made);
    // Must follow the move: it reads the new checkpoints from the layout and adds the digests that
    // IsUnchanged looks up for them.
    DigestDecodeStarts(source, opened.state->layout);
  } catch (const std::bad_alloc&) {
    return Outcome(ErrorCode::kUnknownError);
  }
  return Outcome();
}

namespace {

// Columns [first, first + spanned) of which the bands keep theirs.
Outcome ReadBands(OpenedFile& opened, std::uint64_t first, const DataView& view, const Bands& bands,
                  const ReadContext& context) {
  if (!IsOpen(opened)) return Outcome(ErrorCode::kMisuse);
  const FileLayout& layout = opened.state->layout;
  const DataBlockPlan& plan = layout.plan;
  // The view must have the plan's rows and element kind, since a read stores samples as they are
  // laid out in the file's array and converts neither.
  if (view.rows != plan.rows || view.kind != plan.kind || !FitsView(bands, view.columns)) {
    return Outcome(ErrorCode::kMisuse);
  }
  // Checks the whole span, with the columns skipped between bands, and not just the columns the
  // view keeps. It also comes before the checkpoints, so a refused range costs no pass over the
  // stream.
  if (Outcome outcome = CheckColumns(layout, first, SpannedUnits(bands, view.columns)); !outcome.Succeeded()) {
    return outcome;
  }
  if (NeedsCheckpoints(layout, first)) {
    if (Outcome outcome = MakeCheckpoints(opened, context); !outcome.Succeeded()) return outcome;
  }
  // Damage found by an earlier read answers at once, before anything is stored in the view.
  if (const ErrorCode known = opened.state->knownDamage.load(); known != ErrorCode::kSuccess) return Outcome(known);
  try {
    const Outcome outcome =
        ReadBlockColumns(SourceOf(*opened.state), plan, layout.block, first, view, context, nullptr, {}, bands);
    // A deflate stream's own damage, seen to its end: not a read the system
    // failed, nor a file cut short, whose images before the cut stay data.
    const auto* deflate = std::get_if<DeflateBlock>(&layout.block);
    // An error number means that the system or the caller's reader failed, which a later read may
    // not meet again; only damage without one can be remembered.
    const bool damaged = outcome == ErrorCode::kInvalidData && outcome.systemError == 0;
    // Only an unbanded range up to the last column has to run to the stream's end, so only its
    // outcome speaks for the whole stream. The sum cannot wrap, as CheckColumns has bounded it.
    if (deflate != nullptr && damaged && deflate->stream.bytes == deflate->stream.stated && IsWhole(bands) &&
        first + view.columns == plan.columns) {
      opened.state->knownDamage.store(outcome.code);
    }
    return outcome;
  } catch (const std::bad_alloc&) {
    return Outcome(ErrorCode::kUnknownError);
  }
}

}  // namespace

Outcome ReadColumns(OpenedFile& opened, std::uint64_t first, const DataView& view, const ReadContext& context) {
  return ReadBands(opened, first, view, Bands{}, context);
}

// Images first up to, but not including, last. Passing all image columns as the row range makes
// ReadImageRows treat them as one unbroken range.
Outcome ReadImages(OpenedFile& opened, std::uint64_t first, std::uint64_t last, const DataView& view,
                   const ReadContext& context) {
  if (opened.state == nullptr) return Outcome(ErrorCode::kMisuse);
  const std::uint64_t imageColumns = opened.state->layout.imageColumns;
  return ReadImageRows(opened, first, last, 0, imageColumns, view, context);
}

// Rows of an image are columns of Data, and both ranges exclude their ends. With 64 columns per
// image, images 2 to 5 and rows 10 to 20 need a view of 3 * 10 = 30 columns; the read starts at
// column 2 * 64 + 10 = 138 and keeps 10 columns out of every 64.
Outcome ReadImageRows(OpenedFile& opened, std::uint64_t first, std::uint64_t last, std::uint64_t firstRow,
                      std::uint64_t lastRow, const DataView& view, const ReadContext& context) {
  if (opened.state == nullptr) return Outcome(ErrorCode::kMisuse);
  const FileLayout& layout = opened.state->layout;
  const std::uint64_t imageColumns = layout.imageColumns;
  // The product is reached only after the ranges have passed, when it is at most the plan's
  // columns and cannot wrap. An object without whole images accepts only an empty image range.
  if (first > last || last > layout.imageCount || firstRow > lastRow || lastRow > imageColumns ||
      view.columns != (last - first) * (lastRow - firstRow)) {
    return Outcome(ErrorCode::kMisuse);
  }
  // Whole images are one range; rows of several, one band of each.
  const bool whole = firstRow == 0 && lastRow == imageColumns;
  const Bands bands = whole ? Bands{} : Bands{imageColumns, lastRow - firstRow};
  return ReadBands(opened, first * imageColumns + firstRow, view, bands, context);
}

// Encodes the layout as it stands, so deflate checkpoints travel with it only if MakeCheckpoints
// or an earlier read has made them. Needs a state, but not an open stream.
std::string EncodeLayout(const OpenedFile& opened) { return EncodeLayout(opened.state->layout); }

std::string EncodeLayoutForColumns(const OpenedFile& opened, std::uint64_t firstColumn) {
  return EncodeLayoutForColumns(opened.state->layout, firstColumn);
}

}  // namespace vexload
