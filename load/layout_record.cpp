// What an open learned of a file (FileLayout), as bytes that another process
// can take: a host that hands reads of a file to other processes (Python's
// pickles for Dask workers) carries them with the path, and the worker opens
// the file again with ReopenFile, which checks that it is unchanged.
//
// The bytes: a magic word, the header as read, the file's size and where the
// attribute block starts, then what the packing needs: a byte-delta block's
// pass and checkpoints, a deflate stream's place and checkpoints; last the
// file's identity and the digests of the code where the checkpoints start.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/little_endian.h"
#include "load/opened_file.h"

namespace vexload {

namespace {

constexpr char kMagic[8] = {'v', 'e', 'x', 'l', 'a', 'y', 'o', '4'};
// The widths Encode writes for one byte-delta checkpoint, 22 bytes in all. DecodeLayout bounds the
// count with it, so it must change together with the fields.
constexpr std::size_t kCheckpointBytes = 8 + 8 + 2 + 1 + 1 + 2;
// The fixed part of a deflate checkpoint, 25 bytes; the window follows with its own length.
constexpr std::size_t kDeflateCheckpointHeadBytes = 8 + 8 + 1 + 4 + 4;
constexpr std::uint64_t kDeflateWindowBytes = std::uint64_t{32} << 10;

// Low byte first: 0x1234 in width 2 becomes 0x34, 0x12. Bits above the width are dropped, so a
// value must fit its field.
void PutNumber(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;

  std::uint64_t Number(std::size_t width) {
    if (bytes.size() - at < width) {
      ok = false;
      return 0;
    }
    const std::uint64_t value = LoadLittleEndian(bytes.data() + at, width);
    at += width;
    return value;
  }
  std::size_t Left() const { return bytes.size() - at; }
};

// As the open forms it: saturating, for a header whose array cannot exist.
std::uint64_t ArrayBytes(std::uint64_t samples, std::uint64_t elementSize) {
  return samples > UINT64_MAX / elementSize ? UINT64_MAX : samples * elementSize;
}

// The mode was cast from a stored byte and may match no enumerator; such a value falls through the
// switch to false. A literal run must still owe between 1 and 256 bytes.
bool ValidState(const ByteDeltaDecoderState& state) {
  switch (state.mode) {
    case ByteDeltaMode::kOpcode:
    case ByteDeltaMode::kHighNibble:
    case ByteDeltaMode::kLowNibble: return true;
    case ByteDeltaMode::kLiteral: return state.literalsDue >= 1 && state.literalsDue <= 256;
  }
  return false;
}

// Each puts the block's part and adds to starts the offsets of the code
// that the checkpoints it keeps start decoding at.
void PutByteDelta(std::string& out, const ByteDeltaBlock& block, bool only, std::uint64_t firstSample,
                  std::vector<std::uint64_t>& starts) {
  PutNumber(out, block.code == ErrorCode::kSuccess ? 0 : 1, 1);
  PutNumber(out, block.sampleCount, 8);
  PutNumber(out, block.decodedSamples, 8);
  PutNumber(out, block.end, 8);
  std::vector<const ByteDeltaCheckpoint*> kept;
  for (std::size_t i = 0; i < block.checkpoints.size(); ++i) {
    // The first one stays: a layout's checkpoints start at sample 0.
    const bool last = i + 1 == block.checkpoints.size() || block.checkpoints[i + 1].sample > firstSample;
    if (!only || i == 0 || (last && block.checkpoints[i].sample <= firstSample)) kept.push_back(&block.checkpoints[i]);
  }
  PutNumber(out, kept.size(), 8);
  for (const ByteDeltaCheckpoint* checkpoint : kept) {
    starts.push_back(checkpoint->offset);
    PutNumber(out, checkpoint->sample, 8);
    PutNumber(out, checkpoint->offset, 8);
    PutNumber(out, checkpoint->state.previous, 2);
    PutNumber(out, static_cast<std::uint8_t>(checkpoint->state.mode), 1);
    PutNumber(out, checkpoint->state.currentByte, 1);
    PutNumber(out, checkpoint->state.literalsDue, 2);
  }
}

void PutDeflate(std::string& out, const DeflateBlock& block, bool only, std::uint64_t firstByte,
                std::vector<std::uint64_t>& starts) {
  starts.push_back(block.stream.start);
  PutNumber(out, block.stream.start, 8);
  PutNumber(out, block.stream.bytes, 8);
  PutNumber(out, block.stream.capacity, 8);
  PutNumber(out, block.intervalBytes, 8);
  const std::vector<DeflateCheckpoint>& list = block.checkpoints.checkpoints;
  std::vector<const DeflateCheckpoint*> windows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool last = i + 1 == list.size() || list[i + 1].output > firstByte;
    if (!only || (last && list[i].output <= firstByte)) windows.push_back(&list[i]);
  }
  PutNumber(out, block.checkpoints.made ? 1 : 0, 1);
  PutNumber(out, windows.size(), 8);
  for (const DeflateCheckpoint* checkpoint : windows) {
    starts.push_back(checkpoint->input);
    PutNumber(out, checkpoint->output, 8);
    PutNumber(out, checkpoint->input, 8);
    PutNumber(out, checkpoint->bits, 1);
    PutNumber(out, checkpoint->adler, 4);
    PutNumber(out, checkpoint->window.size(), 4);
    out.append(reinterpret_cast<const char*>(checkpoint->window.data()), checkpoint->window.size());
  }
}

// The file's identity and the digests of the code, of those places alone
// that the kept checkpoints start decoding at, when `only` is set.
void PutIdentity(std::string& out, const FileLayout& layout, bool only, const std::vector<std::uint64_t>& starts) {
  const FileIdentity& identity = layout.identity;
  for (const std::uint64_t value : {identity.machine, identity.device, identity.file, identity.size}) {
    PutNumber(out, value, 8);
  }
  PutNumber(out, static_cast<std::uint64_t>(identity.modified), 8);
  PutNumber(out, static_cast<std::uint64_t>(identity.changed), 8);
  std::vector<CodeDigest> digests;
  for (const CodeDigest& digest : layout.codeDigests) {
    if (!only || std::find(starts.begin(), starts.end(), digest.offset) != starts.end()) digests.push_back(digest);
  }
  PutNumber(out, digests.size(), 8);
  for (const CodeDigest& digest : digests) {
    PutNumber(out, digest.offset, 8);
    PutNumber(out, digest.digest, 8);
  }
}

// Only what a read from firstColumn on starts from, when `only` is set.
std::string Encode(const FileLayout& layout, bool only, std::uint64_t firstColumn) {
  const std::uint64_t firstSample = firstColumn * layout.plan.rows;
  std::string out(kMagic, sizeof kMagic);
  out.append(reinterpret_cast<const char*>(layout.headerBytes.data()), layout.headerBytes.size());
  PutNumber(out, layout.fileSize, 8);
  PutNumber(out, layout.attributeStart, 8);
  std::vector<std::uint64_t> starts;
  if (const auto* coded = std::get_if<ByteDeltaBlock>(&layout.block)) {
    PutByteDelta(out, *coded, only, firstSample, starts);
  }
  if (const auto* deflate = std::get_if<DeflateBlock>(&layout.block)) {
    PutDeflate(out, *deflate, only, firstSample * ElementSize(layout.plan.kind), starts);
  }
  PutIdentity(out, layout, only, starts);
  return out;
}

// In order from sample 0, within the decoded samples and the file.
bool ReadByteDelta(Reader& reader, const FileLayout& layout, ByteDeltaBlock& block) {
  const std::uint64_t failed = reader.Number(1);
  block.code = failed == 0 ? ErrorCode::kSuccess : ErrorCode::kInvalidData;
  block.sampleCount = reader.Number(8);
  block.decodedSamples = reader.Number(8);
  block.end = reader.Number(8);
  const std::uint64_t count = reader.Number(8);
  if (!reader.ok || failed > 1 || count > reader.Left() / kCheckpointBytes) return false;
  block.checkpoints.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    ByteDeltaCheckpoint checkpoint;
    checkpoint.sample = reader.Number(8);
    checkpoint.offset = reader.Number(8);
    checkpoint.state.previous = static_cast<std::uint16_t>(reader.Number(2));
    checkpoint.state.mode = static_cast<ByteDeltaMode>(reader.Number(1));
    checkpoint.state.currentByte = static_cast<std::uint8_t>(reader.Number(1));
    checkpoint.state.literalsDue = static_cast<std::uint16_t>(reader.Number(2));
    const bool inOrder = i == 0 ? checkpoint.sample == 0 : checkpoint.sample > block.checkpoints.back().sample;
    if (!inOrder || checkpoint.sample > block.decodedSamples || checkpoint.offset > layout.fileSize ||
        !ValidState(checkpoint.state)) {
      return false;
    }
    block.checkpoints.push_back(checkpoint);
  }
  const DataBlockPlan& plan = layout.plan;
  const std::uint64_t samples = std::uint64_t{plan.rows} * plan.columns;
  return reader.ok && block.decodedSamples <= samples && block.sampleCount == samples &&
         (block.code == ErrorCode::kInvalidData || block.decodedSamples == samples) &&
         (block.decodedSamples == 0 || !block.checkpoints.empty());
}

// Inside the stream, in order of output, each with a window no larger than
// zlib's and than the output before it.
bool ReadDeflate(Reader& reader, const FileLayout& layout, DeflateBlock& block) {
  DeflateStream& stream = block.stream;
  stream.start = reader.Number(8);
  stream.bytes = reader.Number(8);
  stream.capacity = reader.Number(8);
  block.intervalBytes = reader.Number(8);
  block.checkpoints.made = reader.Number(1) != 0;
  const std::uint64_t count = reader.Number(8);
  const DataBlockPlan& plan = layout.plan;
  const bool streamFits =
      stream.start == kHeaderSize + 4 &&
      (stream.bytes == 0 || (stream.bytes <= layout.fileSize && stream.start <= layout.fileSize - stream.bytes)) &&
      stream.capacity == ArrayBytes(std::uint64_t{plan.rows} * plan.columns, ElementSize(plan.kind));
  if (!reader.ok || !streamFits || count > reader.Left() / kDeflateCheckpointHeadBytes) return false;
  std::vector<DeflateCheckpoint>& list = block.checkpoints.checkpoints;
  for (std::uint64_t i = 0; i < count; ++i) {
    DeflateCheckpoint checkpoint;
    checkpoint.output = reader.Number(8);
    checkpoint.input = reader.Number(8);
    checkpoint.bits = static_cast<std::uint8_t>(reader.Number(1));
    checkpoint.adler = static_cast<std::uint32_t>(reader.Number(4));
    const std::uint64_t windowBytes = reader.Number(4);
    const bool inOrder = list.empty() || checkpoint.output > list.back().output;
    if (!reader.ok || !inOrder || checkpoint.output == 0 || checkpoint.output > stream.capacity ||
        checkpoint.input <= stream.start || checkpoint.input > stream.start + stream.bytes || checkpoint.bits > 7 ||
        windowBytes > kDeflateWindowBytes || windowBytes > checkpoint.output || windowBytes > reader.Left()) {
      return false;
    }
    const auto from = reader.bytes.begin() + static_cast<std::ptrdiff_t>(reader.at);
    checkpoint.window.assign(from, from + static_cast<std::ptrdiff_t>(windowBytes));
    reader.at += static_cast<std::size_t>(windowBytes);
    list.push_back(std::move(checkpoint));
  }
  return reader.ok;
}

// In order of offset, within the file.
bool ReadIdentity(Reader& reader, FileLayout& layout) {
  FileIdentity& identity = layout.identity;
  identity.machine = reader.Number(8);
  identity.device = reader.Number(8);
  identity.file = reader.Number(8);
  identity.size = reader.Number(8);
  identity.modified = static_cast<std::int64_t>(reader.Number(8));
  identity.changed = static_cast<std::int64_t>(reader.Number(8));
  const std::uint64_t count = reader.Number(8);
  if (!reader.ok || count > reader.Left() / 16) return false;
  layout.codeDigests.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    const CodeDigest digest{reader.Number(8), reader.Number(8)};
    if (digest.offset > layout.fileSize ||
        (!layout.codeDigests.empty() && digest.offset <= layout.codeDigests.back().offset)) {
      return false;
    }
    layout.codeDigests.push_back(digest);
  }
  return reader.ok;
}

}  // namespace

std::string EncodeLayout(const FileLayout& layout) { return Encode(layout, false, 0); }

std::string EncodeLayoutForColumns(const FileLayout& layout, std::uint64_t firstColumn) {
  return Encode(layout, true, firstColumn);
}

bool DecodeLayout(std::string_view bytes, FileLayout& layout) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  Reader reader{bytes, sizeof kMagic};
  if (reader.Left() < kHeaderSize) return false;
  std::memcpy(layout.headerBytes.data(), bytes.data() + reader.at, kHeaderSize);
  reader.at += kHeaderSize;
  if (!LearnHeader(layout).Succeeded()) return false;
  layout.fileSize = reader.Number(8);
  layout.attributeStart = reader.Number(8);
  bool fits = reader.ok;
  switch (layout.plan.packing) {
    case Packing::kRaw: layout.block = RawBlock{kHeaderSize}; break;
    case Packing::kPacked8: layout.block = PackedBlock{kHeaderSize, 8}; break;
    case Packing::kPacked12: layout.block = PackedBlock{kHeaderSize, 12}; break;
    case Packing::kByteDelta:
      fits = fits && ReadByteDelta(reader, layout, layout.block.emplace<ByteDeltaBlock>());
      break;
    case Packing::kDeflate: fits = fits && ReadDeflate(reader, layout, layout.block.emplace<DeflateBlock>()); break;
  }
  return fits && ReadIdentity(reader, layout) && reader.at == bytes.size();
}

}  // namespace vexload
