// Holds the libdeflate inflate backend to zlib's uncompress: on every input
// both must give the same result code and, when the stream ends, the same
// produced count and the same bytes over the whole destination.
//
// Input: byte 0 picks the mode, bytes 1-2 the destination size, the rest is
// either the stream itself (mode 0: damaged, truncated, overlong streams as
// the mutator makes them) or bytes that are first compressed and then damaged
// in a way bytes 3-5 choose (mode 1: truncated tail, broken Adler-32, a
// flipped byte, a destination just shorter or longer than the data).
//
// With VEXLOAD_INFLATE_STRICT=1 the bare libdeflate verdict (no zlib answer
// for the streams it rejects) must agree too: that run lists where the two
// decoders differ by themselves.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libdeflate.h>

#include "readers/inflate_backend.h"

namespace {

// zlib and libdeflate are not instrumented, so the fuzzer is told what they
// did through extra counters: which of zlib's error sites the stream reached
// (its message) and how far it got, and how the two verdicts paired up.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t decoderFeatures[4096];

unsigned Log2Bucket(std::size_t value) {
  unsigned bucket = 0;
  while (value != 0 && bucket < 31) {
    value >>= 1;
    ++bucket;
  }
  return bucket;
}

void NoteZlibProgress(const unsigned char* stream, std::size_t streamBytes, std::size_t capacity, int damage) {
  std::vector<unsigned char> scratch(capacity + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return;
  z.next_in = const_cast<unsigned char*>(stream);
  z.avail_in = static_cast<uInt>(streamBytes);
  z.next_out = scratch.data();
  z.avail_out = static_cast<uInt>(scratch.size());
  const int result = inflate(&z, Z_FINISH);
  unsigned message = 0;
  if (z.msg != nullptr) {
    std::uint32_t hash = 2166136261u;
    for (const char* c = z.msg; *c != 0; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    message = 1 + hash % 63;
  }
  decoderFeatures[message * 32 + Log2Bucket(z.total_out)] = 1;
  decoderFeatures[2048 + (static_cast<unsigned>(result + 8) & 15) * 32 + Log2Bucket(z.total_in)] = 1;
  decoderFeatures[2560 + static_cast<unsigned>(damage & 7) * 64 + message] = 1;
  inflateEnd(&z);
}

bool StrictRun() {
  const char* strict = std::getenv("VEXLOAD_INFLATE_STRICT");
  return strict != nullptr && strict[0] == '1';
}

struct Outcome {
  int result;
  std::size_t produced;
  std::vector<unsigned char> bytes;
};

using Inflate = int (*)(void*, std::size_t*, const void*, std::size_t);

Outcome Run(Inflate inflate, const unsigned char* stream, std::size_t streamBytes, std::size_t capacity) {
  // Exactly the capacity, so the address sanitizer sees any byte beyond it.
  Outcome outcome{0, capacity, std::vector<unsigned char>(capacity, 0)};
  outcome.bytes.shrink_to_fit();
  outcome.result = inflate(outcome.bytes.data(), &outcome.produced, stream, streamBytes);
  return outcome;
}

int BareLibdeflate(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::size_t consumed = 0, produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor, source, sourceBytes, destination,
                                                                 *destinationBytes, &consumed, &produced);
  libdeflate_free_decompressor(decompressor);
  *destinationBytes = result == LIBDEFLATE_SUCCESS ? produced : 0;
  switch (result) {
    case LIBDEFLATE_SUCCESS: return Z_OK;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return Z_BUF_ERROR;
    default: return Z_DATA_ERROR;
  }
}

[[noreturn]] void Disagree(const char* what, const Outcome& reference, const Outcome& other) {
  std::fprintf(stderr, "%s: zlib %d (%zu bytes), other %d (%zu bytes), capacity %zu\n", what, reference.result,
               reference.produced, other.result, other.produced, reference.bytes.size());
  __builtin_trap();
}

void Compare(const Outcome& reference, const Outcome& other, bool compareBytesBeyondProduced) {
  if (reference.result != other.result) Disagree("result", reference, other);
  if (reference.result != Z_OK) return;
  if (reference.produced != other.produced) Disagree("produced", reference, other);
  const std::size_t compared = compareBytesBeyondProduced ? reference.bytes.size() : reference.produced;
  if (compared != 0 && std::memcmp(reference.bytes.data(), other.bytes.data(), compared) != 0) Disagree("bytes", reference, other);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const unsigned mode = data[0] & 1;
  std::size_t capacity = data[1] | std::size_t{data[2]} << 8;
  std::vector<unsigned char> stream;
  if (mode == 0) {
    stream.assign(data + 3, data + size);
  } else {
    const unsigned char* payload = data + 6;
    const std::size_t payloadBytes = size - 6;
    uLongf compressedBytes = compressBound(static_cast<uLong>(payloadBytes));
    stream.resize(compressedBytes);
    const int level = (data[0] >> 1) % 10;
    if (compress2(stream.data(), &compressedBytes, payload, static_cast<uLong>(payloadBytes), level) != Z_OK) return 0;
    stream.resize(compressedBytes);
    const unsigned damage = data[3] & 7;
    const std::size_t where = (data[4] | std::size_t{data[5]} << 8) % stream.size();
    switch (damage) {
      case 0: break;
      case 1: stream.resize(where); break;                    // truncated
      case 2: stream[stream.size() - 1 - where % 4] ^= 0x01; break;  // Adler-32
      case 3: stream[where] ^= static_cast<unsigned char>(1u << (data[4] & 7)); break;
      case 4: stream.insert(stream.end(), data + 6, data + size); break;  // bytes after the end
      default: break;
    }
    // Destinations around the exact size: short by a little, exact, long.
    const int offsets[] = {0, -1, 1, -4, 7, -300, 300, 0};
    if ((data[3] >> 3) & 1) {
      const long wanted = static_cast<long>(payloadBytes) + offsets[(data[3] >> 4) & 7];
      capacity = wanted < 0 ? 0 : static_cast<std::size_t>(wanted);
    }
  }

  NoteZlibProgress(stream.data(), stream.size(), capacity, mode == 0 ? 7 : data[3] & 7);
  const Outcome reference = Run(vexload::InflateWithZlib, stream.data(), stream.size(), capacity);
  const Outcome backend = Run(vexload::InflateWithLibdeflate, stream.data(), stream.size(), capacity);
  decoderFeatures[3072 + static_cast<unsigned>(reference.result + 8) * 16 + static_cast<unsigned>(backend.result + 8)] = 1;
  Compare(reference, backend, true);
  if (StrictRun()) {
    // The bare decoder leaves bytes past its output undefined; only the
    // verdict and the produced bytes are its own.
    Compare(reference, Run(BareLibdeflate, stream.data(), stream.size(), capacity), false);
  }
  return 0;
}
