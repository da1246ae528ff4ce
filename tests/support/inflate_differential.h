// The library's inflater against zlib, for the differential fuzzer and the
// replay of its findings: an input describes a zlib stream (the bytes as
// they are, a payload zlib compresses and then damaged, or a stream written
// block by block: stored, fixed and dynamic blocks with valid, incomplete or
// oversubscribed codes, matches too far back, lengths beyond their codes,
// stray bits, odd headers and checks) and the room for its output; every way
// the library reads it must agree with zlib's `uncompress` on it:
//   - the whole stream in one call, and fed in spans of a size the input
//     chooses: the verdict, the bytes produced and every byte of the room;
//   - resumed at checkpoints (block boundaries and places between two
//     symbols inside blocks) with the window zlib's output gives;
//   - from a block boundary without the window, into symbols and markers,
//     resolved with zlib's window;
//   - on several threads, held in memory or read in pieces: committed only
//     where zlib completes, to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/bytes.h"

namespace vexload::testing {

// What the checks saw, for a fuzzer to tell inputs apart by.
struct InflateObservations {
  int zlibResult = 0;        // uncompress's
  unsigned zlibMessage = 0;  // a hash of inflate's message, 0 for none
  std::size_t zlibProduced = 0;
  unsigned inflaterStop = 0;     // the whole decode's last stop
  unsigned checkpoints = 0;      // resumed from
  unsigned speculative = 0;      // 1 decoded without its window, 2 and resolved to the end
  unsigned parallelOutcome = 0;  // 0 complete, 1 undecided, 2 not run
  std::size_t chunksTaken = 0;
};

// The stream and room an input describes.
struct InflateCase {
  Bytes stream;
  std::size_t capacity = 0;
  unsigned spanBytes = 0;  // for the decode in spans, 1 to 4096
  std::size_t markInterval = 0;
  unsigned threads = 1;
  std::size_t chunkOutput = 0;
  bool readInPieces = false;  // on threads: the stream read through a function, not held in memory
};

InflateCase InflateCaseOf(const std::uint8_t* data, std::size_t size);

// What differs from zlib, or an empty text.
std::string CheckInflaterAgainstZlib(const InflateCase& input, InflateObservations& seen);

}  // namespace vexload::testing
