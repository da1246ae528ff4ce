#include "load/layout_record.h"

#include <cstdint>
#include <cstring>

#include "core/little_endian.h"

namespace vexload {

namespace {

constexpr char kMagic[8] = {'v', 'e', 'x', 'l', 'a', 'y', 'o', '1'};
constexpr std::size_t kCheckpointBytes = 8 + 8 + 2 + 1 + 1 + 2;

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

}  // namespace

std::string EncodeLayout(const FileLayout& layout) {
  std::string out(kMagic, sizeof kMagic);
  out.append(reinterpret_cast<const char*>(layout.headerBytes.data()), layout.headerBytes.size());
  PutNumber(out, layout.fileSize, 8);
  PutNumber(out, layout.attributeStart, 8);
  const ByteDeltaScan& scan = layout.byteDelta;
  PutNumber(out, static_cast<std::uint32_t>(scan.code), 4);
  PutNumber(out, scan.sampleCount, 8);
  PutNumber(out, scan.decodedSamples, 8);
  PutNumber(out, scan.end, 8);
  PutNumber(out, scan.checkpoints.size(), 8);
  for (const ByteDeltaCheckpoint& checkpoint : scan.checkpoints) {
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
  return out;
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
  if (!reader.ok || reader.at != bytes.size()) return false;

  const DataBlockPlan& plan = layout.plan;
  const std::uint64_t samples = std::uint64_t{plan.rows} * plan.columns;
  const bool scanFits = scan.decodedSamples <= samples && (scan.code == ErrorCode::kSuccess ||
                                                           scan.code == ErrorCode::kInvalidData);
  const bool byteDeltaFits = plan.packing != Packing::kByteDelta ||
                             (scanFits && scan.sampleCount == samples &&
                              (scan.decodedSamples == 0 || !scan.checkpoints.empty()));
  const bool deflateFits = plan.packing != Packing::kDeflate ||
                           (layout.deflate.start == kHeaderSize + 4 &&
                            (layout.deflate.bytes == 0 || (layout.deflate.bytes <= layout.fileSize &&
                                                           layout.deflate.start <= layout.fileSize - layout.deflate.bytes)) &&
                            layout.deflate.capacity == ArrayBytes(samples, ElementSize(plan.kind)));
  return byteDeltaFits && deflateFits;
}

}  // namespace vexload
