// A whole zlib stream inflated in one call into one buffer, with the answer
// zlib's one-shot `uncompress` gives on the same bytes and room: the same
// bytes, and the same verdict (uncompress's Z_OK, Z_DATA_ERROR, Z_BUF_ERROR).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexload::inflate {

enum class StreamVerdict : std::uint8_t {
  kComplete,  // Z_OK: the stream ended and its Adler-32 matched
  kDamaged,   // Z_DATA_ERROR: damaged, cut short with room left, or a preset dictionary
  kTooLong,   // Z_BUF_ERROR: the room is used up before the stream ends
};

struct StreamResult {
  StreamVerdict verdict = StreamVerdict::kDamaged;
  std::size_t produced = 0;  // bytes written, on kComplete the stream's whole output
};

// The bytes after produced are zero up to kOutputSlack past it (within the
// capacity) and untouched after that. An empty destination is given one
// spare byte, as uncompress gives it, so a stream of one byte is complete.
StreamResult InflateZlibStream(const std::uint8_t* stream, std::size_t streamBytes, std::uint8_t* destination,
                               std::size_t capacity);

}  // namespace vexload::inflate
