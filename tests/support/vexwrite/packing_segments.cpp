// Data blocks of the packed and compressed packings, through the project's
// test encoders: byte-delta, 8-bit and 12-bit packed, and deflate.
#include <cstdint>
#include <exception>
#include <limits>

#include "tests/support/byte_delta_encoder.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/vexwrite/segment_kinds.h"
#include "tests/support/zlib_encoder.h"

namespace vexload::vexwrite {

namespace {

constexpr std::int64_t kMaxCount = std::int64_t{1} << 30;

bool ReadUint16Samples(const Json& body, std::vector<std::uint16_t>& samples, std::string& error) {
  std::vector<double> values;
  if (!ReadSamples(body["samples"], SampleClass::kUint16, values, error)) return false;
  samples.assign(values.begin(), values.end());
  return true;
}

bool ReadCountField(const Json& body, std::string_view name, Presence presence, std::size_t& count,
                    std::string& error) {
  std::int64_t value = static_cast<std::int64_t>(count);
  if (!ReadIntegerField(body, name, presence, 0, kMaxCount, value, error)) return false;
  count = static_cast<std::size_t>(value);
  return true;
}

// Leaves out the block's last `count` bytes, for a block that ends early.
bool Truncate(Bytes& block, std::size_t count, std::string& error) {
  if (count > block.size()) {
    error = FieldMessage("truncatedBytes", std::to_string(count) + " is more than the block's " +
                                               std::to_string(block.size()) + " bytes");
    return false;
  }
  block.resize(block.size() - count);
  return true;
}

bool ReadByteDeltaCode(const Json& value, testing::ByteDeltaCode& code, std::string& error) {
  struct NamedCode {
    std::string_view name;
    testing::ByteDeltaCode code;
  };
  static constexpr NamedCode kCodes[] = {
      {"literal", testing::ByteDeltaCode::kLiteral},
      {"literalRun", testing::ByteDeltaCode::kLiteralRun},
      {"difference", testing::ByteDeltaCode::kDifference},
      {"nibbleRun", testing::ByteDeltaCode::kNibbleRun},
  };
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    for (const NamedCode& named : kCodes) {
      if (named.name == name) {
        code = named.code;
        return true;
      }
    }
  }
  error = value.dump() + " is not a byte-delta code (literal, literalRun, difference or nibbleRun)";
  return false;
}

// A list of {"code": ..., "samples": n}, or one such object alone.
bool ReadByteDeltaSteps(const Json& value, std::vector<testing::ByteDeltaStep>& steps, std::string& error) {
  const Json list = value.is_array() ? value : Json::array({value});
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& step = list[i];
    testing::ByteDeltaStep parsed{testing::ByteDeltaCode::kLiteral, 0};
    const bool ok = CheckObject(step, {"code", "samples"}, error) && RequireFields(step, {"code", "samples"}, error) &&
                    ReadByteDeltaCode(step["code"], parsed.code, error) &&
                    ReadCountField(step, "samples", Presence::kRequired, parsed.samples, error);
    if (!ok) {
      error = "steps[" + std::to_string(i) + "]: " + error;
      return false;
    }
    steps.push_back(parsed);
  }
  return true;
}

}  // namespace

bool EncodeByteDeltaSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(body, {"samples", "steps", "a", "b", "fill", "truncatedBytes"}, error) ||
      !RequireFields(body, {"samples"}, error)) {
    return false;
  }
  std::vector<std::uint16_t> samples;
  std::vector<testing::ByteDeltaStep> steps;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::int64_t fill = testing::ByteDeltaLeadIn{}.fill;
  std::size_t truncatedBytes = 0;
  const bool ok = ReadUint16Samples(body, samples, error) &&
                  (!body.contains("steps") || ReadByteDeltaSteps(body["steps"], steps, error)) &&
                  ReadIntegerField(body, "a", Presence::kOptional, 0, 255, a, error) &&
                  ReadIntegerField(body, "b", Presence::kOptional, 0, 255, b, error) &&
                  ReadIntegerField(body, "fill", Presence::kOptional, 0, 255, fill, error) &&
                  ReadCountField(body, "truncatedBytes", Presence::kOptional, truncatedBytes, error);
  if (!ok) return false;
  const testing::ByteDeltaLeadIn leadIn{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                        static_cast<std::uint8_t>(fill)};
  Bytes block;
  try {
    block = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaCode(samples, steps), leadIn);
  } catch (const std::exception& refusal) {
    error = refusal.what();
    return false;
  }
  if (!Truncate(block, truncatedBytes, error)) return false;
  testing::Append(file, block);
  return true;
}

namespace {

bool EncodePackedSegment(int bitsPerSample, const Json& body, Bytes& file, std::string& error) {
  const bool eightBits = bitsPerSample == 8;
  const bool known = eightBits ? CheckObject(body, {"samples", "rows", "fill", "truncatedBytes"}, error)
                               : CheckObject(body, {"samples", "rows", "truncatedBytes"}, error);
  if (!known || !RequireFields(body, {"samples", "rows"}, error)) return false;
  std::vector<std::uint16_t> samples;
  std::size_t rows = 0;
  std::int64_t fill = 0;
  std::size_t truncatedBytes = 0;
  const bool ok = ReadUint16Samples(body, samples, error) &&
                  ReadCountField(body, "rows", Presence::kRequired, rows, error) &&
                  ReadIntegerField(body, "fill", Presence::kOptional, 0, 255, fill, error) &&
                  ReadCountField(body, "truncatedBytes", Presence::kOptional, truncatedBytes, error);
  if (!ok) return false;
  Bytes block;
  try {
    block = eightBits ? testing::EncodePacked8(samples, rows, static_cast<std::uint8_t>(fill))
                      : testing::EncodePacked12(samples, rows);
  } catch (const std::exception& refusal) {
    error = refusal.what();
    return false;
  }
  if (!Truncate(block, truncatedBytes, error)) return false;
  testing::Append(file, block);
  return true;
}

}  // namespace

bool EncodePacked8Segment(const Json& body, Bytes& file, std::string& error) {
  return EncodePackedSegment(8, body, file, error);
}

bool EncodePacked12Segment(const Json& body, Bytes& file, std::string& error) {
  return EncodePackedSegment(12, body, file, error);
}

bool EncodeDeflateSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(body, {"class", "samples", "statedLength", "truncatedBytes", "breakAdler32", "level"}, error) ||
      !RequireFields(body, {"class", "samples"}, error)) {
    return false;
  }
  SampleClass sampleClass{};
  std::vector<double> samples;
  testing::ZlibBlockOptions options;
  std::int64_t level = options.level;
  const bool ok = ReadSampleClass(body["class"], sampleClass, error) &&
                  ReadSamples(body["samples"], sampleClass, samples, error) &&
                  ReadCountField(body, "truncatedBytes", Presence::kOptional, options.truncatedBytes, error) &&
                  ReadIntegerField(body, "level", Presence::kOptional, 0, 9, level, error);
  if (!ok) return false;
  options.level = static_cast<int>(level);
  if (body.contains("statedLength")) {
    std::int64_t statedLength = 0;
    if (!ReadIntegerField(body, "statedLength", Presence::kRequired, 0, std::numeric_limits<std::uint32_t>::max(),
                          statedLength, error)) {
      return false;
    }
    options.statedLength = static_cast<std::uint32_t>(statedLength);
  }
  if (body.contains("breakAdler32")) {
    if (!body["breakAdler32"].is_boolean()) {
      error = FieldMessage("breakAdler32", body["breakAdler32"].dump() + " is not true or false");
      return false;
    }
    options.breakAdler32 = body["breakAdler32"].get<bool>();
  }
  try {
    testing::Append(file, testing::EncodeZlibBlock(testing::EncodeRawSamples(sampleClass, samples), options));
  } catch (const std::exception& refusal) {
    error = refusal.what();
    return false;
  }
  return true;
}

}  // namespace vexload::vexwrite
