// The byte-delta decoder (readers/byte_delta_decoder.h) against itself with
// its wide path switched off (DecodeByteDeltaSamplesByTable), on one code cut
// into buffers: every call must give the same samples, bytes used, samples
// produced and decoder state, and neither may write a sample slot more than
// two after its last sample or touch a byte outside its buffers.
//
// Input: byte 0 picks how the code is made (bit 0) and the first mode (bits
// 1-2); bytes 1-2 the first previous sample, byte 3 the first current byte,
// byte 4 the literal words first due; bytes 5-20 eight (piece, room) pairs,
// taken in turn: how many more code bytes the next call sees, and how many
// samples it may produce. The rest is the code itself (bit 0 clear: any
// bytes, damaged and truncated codes included) or samples that the test
// encoder codes (bit 0 set: long nibble runs, 8-bit differences and literals
// as images give them).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "readers/byte_delta_decoder.h"
#include "tests/support/byte_delta_encoder.h"

namespace {

using vexload::ByteDeltaDecodeProgress;
using vexload::ByteDeltaDecoderState;
using vexload::ByteDeltaMode;

constexpr std::size_t kHeaderBytes = 21;
constexpr std::size_t kPairs = 8;
// Enough samples for long inputs, few enough for fast executions.
constexpr std::size_t kMostSamples = std::size_t{1} << 18;
// Calls of one input at most: small pieces and no room make many of them,
// each with a copy of a buffer that grows.
constexpr std::size_t kMostCalls = 4096;
constexpr std::uint16_t kUnwritten = 0xA5C3;

// Buffer sizes around the decoder's 64-byte blocks and its read-ahead.
constexpr std::size_t kPieces[] = {1,   2,   3,   5,   8,   13,  31,  63,   64,   65,   127,   128,         129,
                                   255, 256, 257, 300, 511, 512, 513, 1000, 4095, 4096, 16384, kMostSamples};
// Sample counts around what a block and four blocks may give.
constexpr std::size_t kRooms[] = {0,   1,   2,   3,   7,   16,  17,  127,  128,  129,   143,         144,
                                  145, 255, 256, 527, 528, 529, 530, 1000, 4096, 65536, kMostSamples};

// The decoders are instrumented, but their wide path has few branches: the
// fuzzer is also told where in a 64-byte block each call stopped, in which
// modes it began and ended, how full its last 16 samples were, and how many
// bytes and samples it got through (so that long codes stay in the corpus).
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t callFeatures[2048 + 1024];

unsigned Log2Bucket(std::size_t value) {
  unsigned bucket = 0;
  while (value != 0 && bucket < 31) {
    value >>= 1;
    ++bucket;
  }
  return bucket;
}

void NoteCall(ByteDeltaMode before, const ByteDeltaDecoderState& after, const ByteDeltaDecodeProgress& progress) {
  const unsigned modes = static_cast<unsigned>(before) * 4 + static_cast<unsigned>(after.mode);
  callFeatures[modes * 64 + progress.bytesUsed % 64] = 1;
  callFeatures[1024 + modes * 16 + progress.samplesProduced % 16] = 1;
  callFeatures[2048 + Log2Bucket(progress.bytesUsed) * 32 + Log2Bucket(progress.samplesProduced)] = 1;
}

[[noreturn]] void Disagree(const char* what, std::size_t call, std::size_t detail) {
  std::fprintf(stderr, "delta decoders disagree: %s in call %zu (%zu)\n", what, call, detail);
  __builtin_trap();
}

// Samples from the fuzzer's bytes, each byte one difference: mostly small
// enough for nibbles, some for 8-bit differences, some jumps.
std::vector<std::uint16_t> SamplesOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint16_t> samples(size);
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned kind = data[i] >> 6;
    const int low = data[i] & 63;
    const int difference = kind <= 1 ? low % 15 - 7 : kind == 2 ? low * 4 - 126 : low * 1031;
    value = static_cast<std::uint16_t>(value + difference);
    samples[i] = value;
  }
  return samples;
}

struct Call {
  ByteDeltaDecodeProgress progress;
  std::unique_ptr<std::uint16_t[]> samples;
};

// One call on a copy of the buffer and on sample slots of its own, each
// exactly as large as stated, so that the address sanitizer sees any access
// outside them.
template <typename Decode>
Call Run(Decode decode, ByteDeltaDecoderState& state, const std::uint8_t* bytes, std::size_t byteCount,
         std::size_t room) {
  Call call{{}, std::unique_ptr<std::uint16_t[]>(new std::uint16_t[room])};
  for (std::size_t i = 0; i < room; ++i) call.samples[i] = kUnwritten;
  call.progress = decode(state, bytes, byteCount, call.samples.get(), room);
  return call;
}

bool SameState(const ByteDeltaDecoderState& a, const ByteDeltaDecoderState& b) {
  // The current byte matters only while its low nibble is due.
  return a.previous == b.previous && a.mode == b.mode && a.literalsDue == b.literalsDue &&
         (a.mode != ByteDeltaMode::kLowNibble || a.currentByte == b.currentByte);
}

void CheckContract(const Call& call, std::size_t room, std::size_t bufferBytes, std::size_t index) {
  const ByteDeltaDecodeProgress& progress = call.progress;
  if (progress.samplesProduced > room || progress.bytesUsed > bufferBytes) Disagree("progress out of range", index, 0);
  for (std::size_t i = progress.samplesProduced + 2; i < room; ++i) {
    if (call.samples[i] != kUnwritten) Disagree("slot written after the last sample", index, i);
  }
  if (progress.samplesProduced < room && bufferBytes - progress.bytesUsed > 1) {
    Disagree("stopped with more than one byte unused", index, bufferBytes - progress.bytesUsed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::uint8_t* payload = data + kHeaderBytes;
  const std::size_t payloadBytes = size - kHeaderBytes;
  const std::vector<std::uint8_t> code = (data[0] & 1) != 0
                                             ? vexload::testing::EncodeByteDeltaWell(SamplesOf(payload, payloadBytes))
                                             : std::vector<std::uint8_t>(payload, payload + payloadBytes);

  ByteDeltaDecoderState first;
  first.mode = static_cast<ByteDeltaMode>((data[0] >> 1) & 3);
  first.previous = static_cast<std::uint16_t>(data[1] | data[2] << 8);
  first.currentByte = data[3];
  first.literalsDue = first.mode == ByteDeltaMode::kLiteral ? static_cast<std::uint16_t>(1 + data[4]) : 0;
  ByteDeltaDecoderState wide = first;
  ByteDeltaDecoderState table = first;

  std::vector<std::uint8_t> buffer;  // the bytes left unused, then the next piece
  std::size_t next = 0;
  std::size_t produced = 0;
  for (std::size_t index = 0; produced < kMostSamples && index < kMostCalls; ++index) {
    const std::uint8_t* pair = data + 5 + 2 * (index % kPairs);
    const std::size_t piece = kPieces[pair[0] % std::size(kPieces)];
    const std::size_t take = std::min(piece, code.size() - next);
    buffer.insert(buffer.end(), code.begin() + static_cast<std::ptrdiff_t>(next),
                  code.begin() + static_cast<std::ptrdiff_t>(next + take));
    next += take;
    // No byte gives more than two samples, and one low nibble may be due:
    // more room than that is as good as any, and a write past it would be
    // outside the slots.
    const std::size_t room =
        std::min({kRooms[pair[1] % std::size(kRooms)], 2 * buffer.size() + 16, kMostSamples - produced});

    const ByteDeltaMode before = table.mode;
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[buffer.size()]);
    if (!buffer.empty()) std::memcpy(bytes.get(), buffer.data(), buffer.size());
    const Call fromWide = Run(vexload::DecodeByteDeltaSamples, wide, bytes.get(), buffer.size(), room);
    const Call fromTable = Run(vexload::DecodeByteDeltaSamplesByTable, table, bytes.get(), buffer.size(), room);
    const ByteDeltaDecodeProgress& progress = fromTable.progress;
    if (fromWide.progress.bytesUsed != progress.bytesUsed) Disagree("bytes used", index, progress.bytesUsed);
    if (fromWide.progress.samplesProduced != progress.samplesProduced) {
      Disagree("samples produced", index, progress.samplesProduced);
    }
    if (!SameState(wide, table)) Disagree("state", index, static_cast<std::size_t>(table.mode));
    for (std::size_t i = 0; i < progress.samplesProduced; ++i) {
      if (fromWide.samples[i] != fromTable.samples[i]) Disagree("sample", index, produced + i);
    }
    NoteCall(before, table, progress);
    CheckContract(fromWide, room, buffer.size(), index);
    CheckContract(fromTable, room, buffer.size(), index);

    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(progress.bytesUsed));
    produced += progress.samplesProduced;
    // Done when the code is used up and a call stopped for want of bytes; a
    // call with no room at all changes nothing and is not counted.
    if (next == code.size() && progress.samplesProduced < room) break;
  }
  return 0;
}
