#include "readers/zlib_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "readers/adler32.h"
#include "readers/inflater.h"

namespace vexload::inflate {

StreamResult InflateZlibStream(const std::uint8_t* stream, std::size_t streamBytes, std::uint8_t* destination,
                               std::size_t capacity) {
  const std::unique_ptr<InflateState> state(new InflateState());
  std::uint8_t spare[1];
  ByteOutput output;
  output.begin = capacity == 0 ? spare : destination;
  output.capacity = capacity == 0 ? 1 : capacity;
  const InflateInput input{stream, 0, streamBytes};
  const Stop stop = Inflate(*state, input, output);
  StreamResult result;
  result.produced = capacity == 0 ? 0 : output.produced;
  if (capacity != 0) {
    const std::size_t dirtyEnd = std::min(capacity, output.produced + kOutputSlack);
    std::memset(destination + output.produced, 0, dirtyEnd - output.produced);
  }
  switch (stop) {
    case Stop::kStreamEnd:
      result.verdict = UpdateAdler32(kAdlerStart, output.begin, output.produced) == state->trailer
                           ? StreamVerdict::kComplete
                           : StreamVerdict::kDamaged;
      break;
    case Stop::kInputEnded:
    case Stop::kOutputFull:
      // uncompress's reading of a stop short of the end: too long only when
      // every byte of room is used, and never for an empty destination.
      result.verdict = capacity != 0 && output.produced == capacity ? StreamVerdict::kTooLong : StreamVerdict::kDamaged;
      break;
    default: result.verdict = StreamVerdict::kDamaged; break;
  }
  return result;
}

}  // namespace vexload::inflate
