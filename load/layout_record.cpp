#include "load/layout_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/little_endian.h"

namespace vexload {

namespace {

constexpr char kMagic[8] = {'v', 'e', 'x', 'l', 'a', 'y', 'o', '3'};
constexpr std::size_t kCheckpointBytes = 8 + 8 + 2 + 1 + 1 + 2;
constexpr std::size_t kDeflateCheckpointHeadBytes = 8 + 8 + 1 + 4 + 4;
constexpr std::uint64_t kDeflateWindowBytes = std::uint64_t{32} << 10;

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
};

// As the open forms it: saturating, for a header whose array cannot exist.
std::uint64_t ArrayBytes(std::uint64_t samples, std::uint64_t elementSize) {
  return samples > UINT64_MAX / elementSize ? UINT64_MAX : samples * elementSize;
}

bool ValidState(const ByteDeltaDecoderState& state) {
  switch (state.mode) {
    case ByteDeltaMode::kOpcode:
    case ByteDeltaMode::kHighNibble:
    case ByteDeltaMode::kLowNibble: return true;
    case ByteDeltaMode::kLiteral: return state.literalsDue >= 1 && state.literalsDue <= 256;
  }
  return false;
}

// The file's identity and the digests of the code, of those places alone
// that the kept checkpoints start decoding at, when `only` is set.
void EncodeIdentity(std::string& out, const FileLayout& layout, bool only,
                    const std::vector<const ByteDeltaCheckpoint*>& kept,
                    const std::vector<const DeflateCheckpoint*>& windows) {
  const FileIdentity& identity = layout.identity;
  for (const std::uint64_t value : {identity.machine, identity.device, identity.file, identity.size}) {
    PutNumber(out, value, 8);
  }
  PutNumber(out, static_cast<std::uint64_t>(identity.modified), 8);
  PutNumber(out, static_cast<std::uint64_t>(identity.changed), 8);
  std::vector<std::uint64_t> starts{layout.deflate.start};
  for (const ByteDeltaCheckpoint* point : kept) starts.push_back(point->offset);
  for (const DeflateCheckpoint* point : windows) starts.push_back(point->input);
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
  const std::uint64_t firstByte = firstSample * ElementSize(layout.plan.kind);
  std::string out(kMagic, sizeof kMagic);
  out.append(reinterpret_cast<const char*>(layout.headerBytes.data()), layout.headerBytes.size());
  PutNumber(out, layout.fileSize, 8);
  PutNumber(out, layout.attributeStart, 8);
  const ByteDeltaScan& scan = layout.byteDelta;
  PutNumber(out, static_cast<std::uint32_t>(scan.code), 4);
  PutNumber(out, scan.sampleCount, 8);
  PutNumber(out, scan.decodedSamples, 8);
  PutNumber(out, scan.end, 8);
  std::vector<const ByteDeltaCheckpoint*> kept;
  for (std::size_t i = 0; i < scan.checkpoints.size(); ++i) {
    // The first one stays: a layout's checkpoints start at sample 0.
    const bool last = i + 1 == scan.checkpoints.size() || scan.checkpoints[i + 1].sample > firstSample;
    if (!only || i == 0 || (last && scan.checkpoints[i].sample <= firstSample)) kept.push_back(&scan.checkpoints[i]);
  }
  PutNumber(out, kept.size(), 8);
  for (const ByteDeltaCheckpoint* kept_checkpoint : kept) {
    const ByteDeltaCheckpoint& checkpoint = *kept_checkpoint;
    PutNumber(out, checkpoint.sample, 8);
    PutNumber(out, checkpoint.offset, 8);
    PutNumber(out, checkpoint.state.previous, 2);
    PutNumber(out, static_cast<std::uint8_t>(checkpoint.state.mode), 1);
    PutNumber(out, checkpoint.state.currentByte, 1);
    PutNumber(out, checkpoint.state.literalsDue, 2);
  }
  PutNumber(out, layout.deflate.start, 8);
  PutNumber(out, layout.deflate.bytes, 8);
  PutNumber(out, layout.deflate.capacity, 8);
  PutNumber(out, layout.deflateIntervalBytes, 8);
  const DeflateCheckpoints& inflated = layout.deflateCheckpoints;
  std::vector<const DeflateCheckpoint*> windows;
  for (std::size_t i = 0; i < inflated.checkpoints.size(); ++i) {
    const bool last = i + 1 == inflated.checkpoints.size() || inflated.checkpoints[i + 1].output > firstByte;
    if (!only || (last && inflated.checkpoints[i].output <= firstByte)) windows.push_back(&inflated.checkpoints[i]);
  }
  PutNumber(out, inflated.made ? 1 : 0, 1);
  PutNumber(out, windows.size(), 8);
  for (const DeflateCheckpoint* checkpoint : windows) {
    PutNumber(out, checkpoint->output, 8);
    PutNumber(out, checkpoint->input, 8);
    PutNumber(out, checkpoint->bits, 1);
    PutNumber(out, checkpoint->adler, 4);
    PutNumber(out, checkpoint->window.size(), 4);
    out.append(reinterpret_cast<const char*>(checkpoint->window.data()), checkpoint->window.size());
  }
  EncodeIdentity(out, layout, only, kept, windows);
  return out;
}

}  // namespace

std::string EncodeLayout(const FileLayout& layout) { return Encode(layout, false, 0); }

std::string EncodeLayoutForColumns(const FileLayout& layout, std::uint64_t firstColumn) {
  return Encode(layout, true, firstColumn);
}

bool DecodeLayout(std::string_view bytes, FileLayout& layout) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  Reader reader{bytes, sizeof kMagic};
  if (bytes.size() - reader.at < kHeaderSize) return false;
  std::memcpy(layout.headerBytes.data(), bytes.data() + reader.at, kHeaderSize);
  reader.at += kHeaderSize;
  if (LearnHeader(layout) != ErrorCode::kSuccess) return false;
  layout.fileSize = reader.Number(8);
  layout.attributeStart = reader.Number(8);

  ByteDeltaScan& scan = layout.byteDelta;
  scan.code = static_cast<ErrorCode>(static_cast<std::int32_t>(reader.Number(4)));
  scan.sampleCount = reader.Number(8);
  scan.decodedSamples = reader.Number(8);
  scan.end = reader.Number(8);
  const std::uint64_t checkpoints = reader.Number(8);
  if (!reader.ok || checkpoints > (bytes.size() - reader.at) / kCheckpointBytes) return false;
  scan.checkpoints.clear();
  scan.checkpoints.reserve(static_cast<std::size_t>(checkpoints));
  for (std::uint64_t i = 0; i < checkpoints; ++i) {
    ByteDeltaCheckpoint checkpoint;
    checkpoint.sample = reader.Number(8);
    checkpoint.offset = reader.Number(8);
    checkpoint.state.previous = static_cast<std::uint16_t>(reader.Number(2));
    checkpoint.state.mode = static_cast<ByteDeltaMode>(reader.Number(1));
    checkpoint.state.currentByte = static_cast<std::uint8_t>(reader.Number(1));
    checkpoint.state.literalsDue = static_cast<std::uint16_t>(reader.Number(2));
    // In order, from sample 0, within the decoded samples and the file.
    const bool inOrder = i == 0 ? checkpoint.sample == 0 : checkpoint.sample > scan.checkpoints.back().sample;
    if (!inOrder || checkpoint.sample > scan.decodedSamples || checkpoint.offset > layout.fileSize ||
        !ValidState(checkpoint.state)) {
      return false;
    }
    scan.checkpoints.push_back(checkpoint);
  }
  layout.deflate.start = reader.Number(8);
  layout.deflate.bytes = reader.Number(8);
  layout.deflate.capacity = reader.Number(8);
  layout.deflateIntervalBytes = reader.Number(8);
  DeflateCheckpoints& inflated = layout.deflateCheckpoints;
  inflated.made = reader.Number(1) != 0;
  const std::uint64_t windows = reader.Number(8);
  if (!reader.ok || windows > (bytes.size() - reader.at) / kDeflateCheckpointHeadBytes) return false;
  inflated.checkpoints.clear();
  const std::uint64_t streamEnd = layout.deflate.start + layout.deflate.bytes;
  for (std::uint64_t i = 0; i < windows; ++i) {
    DeflateCheckpoint checkpoint;
    checkpoint.output = reader.Number(8);
    checkpoint.input = reader.Number(8);
    checkpoint.bits = static_cast<std::uint8_t>(reader.Number(1));
    checkpoint.adler = static_cast<std::uint32_t>(reader.Number(4));
    const std::uint64_t windowBytes = reader.Number(4);
    // In order of output, inside the stream, with a window no larger than
    // zlib's and than the output before it.
    const bool inOrder = inflated.checkpoints.empty() || checkpoint.output > inflated.checkpoints.back().output;
    if (!reader.ok || !inOrder || checkpoint.output == 0 || checkpoint.output > layout.deflate.capacity ||
        checkpoint.input <= layout.deflate.start || checkpoint.input > streamEnd || checkpoint.bits > 7 ||
        windowBytes > kDeflateWindowBytes || windowBytes > checkpoint.output ||
        windowBytes > bytes.size() - reader.at) {
      return false;
    }
    checkpoint.window.assign(bytes.begin() + static_cast<std::ptrdiff_t>(reader.at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(reader.at + windowBytes));
    reader.at += static_cast<std::size_t>(windowBytes);
    inflated.checkpoints.push_back(std::move(checkpoint));
  }
  FileIdentity& identity = layout.identity;
  identity.machine = reader.Number(8);
  identity.device = reader.Number(8);
  identity.file = reader.Number(8);
  identity.size = reader.Number(8);
  identity.modified = static_cast<std::int64_t>(reader.Number(8));
  identity.changed = static_cast<std::int64_t>(reader.Number(8));
  const std::uint64_t digests = reader.Number(8);
  if (!reader.ok || digests > (bytes.size() - reader.at) / 16) return false;
  layout.codeDigests.clear();
  for (std::uint64_t i = 0; i < digests; ++i) {
    const CodeDigest digest{reader.Number(8), reader.Number(8)};
    // In order of offset, within the file.
    if (digest.offset > layout.fileSize ||
        (!layout.codeDigests.empty() && digest.offset <= layout.codeDigests.back().offset)) {
      return false;
    }
    layout.codeDigests.push_back(digest);
  }
  if (!reader.ok || reader.at != bytes.size()) return false;

  const DataBlockPlan& plan = layout.plan;
  const std::uint64_t samples = std::uint64_t{plan.rows} * plan.columns;
  const bool scanFits =
      scan.decodedSamples <= samples && (scan.code == ErrorCode::kSuccess || scan.code == ErrorCode::kInvalidData);
  const bool byteDeltaFits =
      plan.packing != Packing::kByteDelta ||
      (scanFits && scan.sampleCount == samples && (scan.decodedSamples == 0 || !scan.checkpoints.empty()));
  const bool deflateFits =
      plan.packing != Packing::kDeflate ||
      (layout.deflate.start == kHeaderSize + 4 &&
       (layout.deflate.bytes == 0 ||
        (layout.deflate.bytes <= layout.fileSize && layout.deflate.start <= layout.fileSize - layout.deflate.bytes)) &&
       layout.deflate.capacity == ArrayBytes(samples, ElementSize(plan.kind)));
  return byteDeltaFits && deflateFits;
}

}  // namespace vexload
