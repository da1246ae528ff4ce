#include "tests/support/byte_delta_parallel_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "readers/byte_delta_decoder.h"
#include "readers/byte_delta_parallel.h"
#include "tests/support/byte_delta_encoder.h"

namespace vexload::testing {

namespace {

// The state's fields that the decode after it reads.
bool SameLiveState(const ByteDeltaDecoderState& a, const ByteDeltaDecoderState& b) {
  if (a.mode != b.mode || a.previous != b.previous) return false;
  if (a.mode == ByteDeltaMode::kLiteral && a.literalsDue != b.literalsDue) return false;
  if (a.mode == ByteDeltaMode::kLowNibble && a.currentByte != b.currentByte) return false;
  return true;
}

std::string Describe(const ByteDeltaDecoderState& state) {
  return "mode " + std::to_string(static_cast<int>(state.mode)) + " previous " + std::to_string(state.previous) +
         " due " + std::to_string(state.literalsDue) + " byte " + std::to_string(state.currentByte);
}

// Samples from the input's bytes, each byte one difference: mostly small
// enough for nibbles, some for 8-bit differences, some literals.
std::vector<std::uint16_t> SamplesOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint16_t> samples(size);
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte < 200) {
      value = static_cast<std::uint16_t>(value + (byte % 15) - 7);
    } else if (byte < 250) {
      value = static_cast<std::uint16_t>(value + byte * 3 - 600);
    } else {
      value = static_cast<std::uint16_t>(byte * 257);
    }
    samples[i] = value;
  }
  return samples;
}

std::size_t ReadCode(void* context, std::uint64_t offset, void* buffer, std::size_t count, const StopCheck&, Outcome&) {
  const Bytes& code = *static_cast<const Bytes*>(context);
  if (offset >= code.size()) return 0;
  const std::size_t given = std::min<std::size_t>(count, static_cast<std::size_t>(code.size() - offset));
  std::memcpy(buffer, code.data() + offset, given);
  return given;
}

}  // namespace

std::string CompareByteDeltaThreads(const Bytes& code, std::uint64_t sampleCount, const ByteDeltaParallelCase& run) {
  constexpr std::uint16_t kUnwritten = 0xA5C3;
  std::vector<std::uint16_t> expected(sampleCount + 2, kUnwritten);
  ByteDeltaDecoderState state;
  const ByteDeltaDecodeProgress one =
      DecodeByteDeltaSamples(state, code.data(), code.size(), expected.data(), static_cast<std::size_t>(sampleCount));
  // The single decode's checkpoints, as the open's pass leaves them.
  std::vector<std::uint64_t> checkpointOffsets;
  std::vector<ByteDeltaDecoderState> checkpointStates;
  if (run.checkpointSamples != 0 && sampleCount != 0) {
    ByteDeltaDecoderState stepState;
    std::size_t used = 0;
    std::uint64_t at = 0;
    std::vector<std::uint16_t> scratch(static_cast<std::size_t>(run.checkpointSamples) + 2);
    checkpointOffsets.push_back(0);
    checkpointStates.push_back(stepState);
    while (at < sampleCount) {
      const auto wanted = static_cast<std::size_t>(std::min(run.checkpointSamples, sampleCount - at));
      const ByteDeltaDecodeProgress step =
          DecodeByteDeltaSamples(stepState, code.data() + used, code.size() - used, scratch.data(), wanted);
      used += step.bytesUsed;
      at += step.samplesProduced;
      if (step.samplesProduced < wanted || at >= sampleCount) break;
      checkpointOffsets.push_back(used);
      checkpointStates.push_back(stepState);
    }
  }

  std::vector<std::uint16_t> actual(sampleCount + 2, kUnwritten);
  RangeInput source;
  source.size = code.size();
  ByteSource file;
  file.read = ReadCode;
  file.context = const_cast<Bytes*>(&code);
  file.positioned = true;
  file.size = code.size();
  if (run.readInPieces) {
    source.source = &file;
  } else {
    source.bytes = code.data();
  }
  ByteDeltaParallelOptions options;
  options.threads = run.threads;
  options.chunkBytes = run.chunkBytes;
  options.checkpointSamples = run.checkpointSamples;
  const ByteDeltaParallelResult many = DecodeByteDeltaInParallel(source, actual.data(), sampleCount, options);

  if (many.decodedAgainOnOneThread) return "decoded again on one thread: a chunk's count was wrong";
  if (many.samplesProduced != one.samplesProduced) {
    return "samples produced: one thread " + std::to_string(one.samplesProduced) + ", threads " +
           std::to_string(many.samplesProduced);
  }
  if (many.bytesUsed != one.bytesUsed) {
    return "bytes used: one thread " + std::to_string(one.bytesUsed) + ", threads " + std::to_string(many.bytesUsed);
  }
  if (!SameLiveState(many.state, state)) {
    return "end state: one thread " + Describe(state) + ", threads " + Describe(many.state);
  }
  for (std::size_t i = 0; i < one.samplesProduced; ++i) {
    if (actual[i] != expected[i]) {
      return "sample " + std::to_string(i) + ": one thread " + std::to_string(expected[i]) + ", threads " +
             std::to_string(actual[i]);
    }
  }
  // Past the samples only the decoder's two slots may be written, and never
  // past the samples asked for.
  for (std::size_t i = one.samplesProduced + 2; i < actual.size(); ++i) {
    if (actual[i] != kUnwritten) return "slot " + std::to_string(i) + " written past the samples";
  }
  if (actual[sampleCount] != kUnwritten || actual[sampleCount + 1] != kUnwritten) return "written past the array";
  // Counted only, as the open's pass counts: the same end and checkpoints.
  const ByteDeltaParallelResult counted = DecodeByteDeltaInParallel(source, nullptr, sampleCount, options);
  if (counted.samplesProduced != one.samplesProduced || counted.bytesUsed != one.bytesUsed ||
      !SameLiveState(counted.state, state) || counted.decodedAgainOnOneThread) {
    return "counted without samples: " + std::to_string(counted.samplesProduced) + " samples, " +
           std::to_string(counted.bytesUsed) + " bytes, " + Describe(counted.state);
  }
  if (counted.checkpoints.size() != many.checkpoints.size()) return "counted without samples: other checkpoints";
  for (std::size_t i = 0; i < counted.checkpoints.size(); ++i) {
    if (counted.checkpoints[i].offset != many.checkpoints[i].offset ||
        !SameLiveState(counted.checkpoints[i].state, many.checkpoints[i].state)) {
      return "counted without samples: checkpoint " + std::to_string(i) + " differs";
    }
  }
  if (run.checkpointSamples != 0) {
    if (many.checkpoints.size() != checkpointOffsets.size()) {
      return "checkpoints: one thread " + std::to_string(checkpointOffsets.size()) + ", threads " +
             std::to_string(many.checkpoints.size());
    }
    for (std::size_t i = 0; i < checkpointOffsets.size(); ++i) {
      const ByteDeltaCodePoint& point = many.checkpoints[i];
      if (point.sample != i * run.checkpointSamples || point.offset != checkpointOffsets[i] ||
          !SameLiveState(point.state, checkpointStates[i])) {
        return "checkpoint " + std::to_string(i) + ": offset " + std::to_string(checkpointOffsets[i]) + " / " +
               std::to_string(point.offset) + ", " + Describe(checkpointStates[i]) + " / " + Describe(point.state);
      }
    }
  }
  return {};
}

std::string CheckByteDeltaThreadsInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeaderBytes = 5;
  if (size < kHeaderBytes) return {};
  const std::uint8_t* rest = data + kHeaderBytes;
  const std::size_t restBytes = size - kHeaderBytes;
  ByteDeltaParallelCase run;
  run.threads = 1 + (data[0] & 7u);
  run.readInPieces = ((data[0] >> 6) & 1u) != 0;
  run.chunkBytes = 16 + (data[1] | std::uint64_t{data[2]} << 8) % 6000;
  run.checkpointSamples = data[3] == 0 ? 0 : 1 + data[3] * 7u;
  Bytes code;
  std::uint64_t samplesInCode = restBytes;
  switch ((data[0] >> 3) & 7u) {
    case 0:
    case 1:
    case 2: {
      // Samples coded well, repeated so that the chunks are many.
      const std::vector<std::uint16_t> samples = SamplesOf(rest, restBytes);
      const std::size_t copies = 1 + (data[4] >> 5);
      std::vector<std::uint16_t> repeated;
      for (std::size_t i = 0; i < copies; ++i) repeated.insert(repeated.end(), samples.begin(), samples.end());
      code = EncodeByteDeltaWell(repeated);
      samplesInCode = repeated.size();
      break;
    }
    case 3: {
      // Opcodes that keep decodes from a wrong mode apart, between the bytes.
      static constexpr std::uint8_t kOpcodes[] = {0x80, 0x7F, 0x81, 0x11, 0x88};
      for (std::size_t i = 0; i < restBytes; ++i) {
        code.insert(code.end(), 1 + rest[i] % 64, kOpcodes[rest[i] % 5]);
        code.push_back(rest[i]);
      }
      samplesInCode = code.size();
      break;
    }
    default: code.assign(rest, rest + restBytes); break;
  }
  std::uint64_t sampleCount = samplesInCode;
  switch (data[4] % 4) {
    case 1: sampleCount = samplesInCode / 2; break;
    case 2: sampleCount = samplesInCode + 1 + data[4]; break;
    case 3: sampleCount = samplesInCode * 2; break;
    default: break;
  }
  const std::string difference = CompareByteDeltaThreads(code, sampleCount, run);
  if (difference.empty()) return {};
  return difference + " (code " + std::to_string(code.size()) + " bytes, " + std::to_string(sampleCount) +
         " samples, " + std::to_string(run.threads) + " threads, chunks of " + std::to_string(run.chunkBytes) + ")";
}

}  // namespace vexload::testing
