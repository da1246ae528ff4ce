// Three differential checks, each against zlib's one-shot `uncompress`:
//
// - the deflate reader, which reads its stream in pieces and inflates each as
//   it arrives, against the one-shot reader it replaced (whole stream in one
//   buffer, one `uncompress`): on the same file bytes both must leave the same
//   array bytes, ErrorCode, stream position and stream state, whatever the
//   stated length, the array's size and class, the piece sizes and whether the
//   file can be measured;
// - the libdeflate inflate backend against `uncompress`: the same result code
//   and, when the stream ends, the same produced count and the same bytes over
//   the whole destination;
// - the ISA-L inflate backend (isal_inflate, its end state read as
//   `uncompress` reads zlib's) against `uncompress`: the same ErrorCode and,
//   when the stream ends, the same produced count and the same bytes over the
//   whole destination.
//
// Input: byte 0 picks the mode, bytes 1-2 the destination size, bytes 3-5 the
// damage, bytes 6-7 how the file around the stream and the array look; the
// rest is either the stream itself (mode 0: damaged, truncated, overlong
// streams as the mutator makes them; with bit 7 of byte 3 set, the stream is
// sealed first: its Adler-32 rewritten to match what zlib, or ISA-L with bit
// 6, inflates from it) or bytes that are first compressed and then damaged in
// a way bytes 3-5 choose (mode 1: truncated tail, broken Adler-32, a flipped
// byte, bytes after the end, a destination just shorter or longer than the
// data).
//
// The reader check runs always. The libdeflate check runs only with
// VEXLOAD_INFLATE_LIBDEFLATE=1: the backend takes some streams that zlib
// rejects (see tests/support/inflate_reference.h), and the mutator finds those
// within seconds. With VEXLOAD_INFLATE_STRICT=1 as well, the bare libdeflate
// verdict (no zlib answer for the streams it rejects) must agree too: that run
// lists where the two decoders differ by themselves. The ISA-L check runs only
// with VEXLOAD_INFLATE_ISAL=1, for the same reason; VEXLOAD_INFLATE_ISAL=2
// lets the one difference pass that is ISA-L's right (see below), so that the
// others are reached. With VEXLOAD_INFLATE_EXPLAIN=1 the target checks nothing
// and prints, for each input it is given, what zlib and ISA-L make of its
// stream (=2: and the whole stream): run it on the inputs a fuzzing run kept
// to sort them.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if VEXLOAD_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if VEXLOAD_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "core/input_stream.h"
#include "header/data_block_plan.h"
#include "host/mex/owned_array.h"
#include "tests/support/inflate_reference.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"

namespace {

// zlib, libdeflate and ISA-L are not instrumented, so the fuzzer is told what
// they did through extra counters: which of zlib's error sites the stream
// reached (its message) and how far it got, ISA-L's return value and state,
// and how the verdicts paired up.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t decoderFeatures[8192];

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

[[maybe_unused]] bool Enabled(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] == '1';
}

struct Outcome {
  int result;
  std::size_t produced;
  std::vector<unsigned char> bytes;
};

using Inflate = int (*)(void*, std::size_t*, const void*, std::size_t);

[[maybe_unused]] Outcome Run(Inflate inflate, const unsigned char* stream, std::size_t streamBytes,
                             std::size_t capacity) {
  // Exactly the capacity, so the address sanitizer sees any byte beyond it.
  Outcome outcome{0, capacity, std::vector<unsigned char>(capacity, 0)};
  outcome.bytes.shrink_to_fit();
  outcome.result = inflate(outcome.bytes.data(), &outcome.produced, stream, streamBytes);
  return outcome;
}

#if VEXLOAD_HAVE_LIBDEFLATE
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
#endif

[[maybe_unused, noreturn]] void Disagree(const char* what, const Outcome& reference, const Outcome& other) {
  std::fprintf(stderr, "%s: zlib %d (%zu bytes), other %d (%zu bytes), capacity %zu\n", what, reference.result,
               reference.produced, other.result, other.produced, reference.bytes.size());
  __builtin_trap();
}

[[maybe_unused]] void Compare(const Outcome& reference, const Outcome& other, bool compareBytesBeyondProduced) {
  if (reference.result != other.result) Disagree("result", reference, other);
  if (reference.result != Z_OK) return;
  if (reference.produced != other.produced) Disagree("produced", reference, other);
  const std::size_t compared = compareBytesBeyondProduced ? reference.bytes.size() : reference.produced;
  if (compared != 0 && std::memcmp(reference.bytes.data(), other.bytes.data(), compared) != 0)
    Disagree("bytes", reference, other);
}

// What the library would report: Z_BUF_ERROR and Z_MEM_ERROR are both
// "Unknown error".
[[maybe_unused]] int ErrorCodeOf(int zlibResult) {
  switch (zlibResult) {
    case Z_OK: return 0;
    case Z_DATA_ERROR: return 4;
    default: return 5;
  }
}

[[maybe_unused]] void CompareErrorCodes(const Outcome& reference, const Outcome& other) {
  if (ErrorCodeOf(reference.result) != ErrorCodeOf(other.result)) Disagree("error code", reference, other);
  if (reference.result != Z_OK) return;
  if (reference.produced != other.produced) Disagree("produced", reference, other);
  if (reference.bytes != other.bytes) Disagree("bytes", reference, other);
}

#if VEXLOAD_HAVE_ISAL
// How far past a full destination ISA-L may decode: its own output buffer
// holds two windows and a look-ahead; a generous bound.
constexpr std::size_t kLookAhead = std::size_t{1} << 20;

// ISA-L's own verdict and how far it got, for the fuzzer to tell its error
// sites apart.
void NoteIsalProgress(const unsigned char* stream, std::size_t streamBytes, std::size_t capacity) {
  std::vector<unsigned char> scratch(capacity + 1);
  const std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  if (!state) return;
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB;
  state->next_in = const_cast<unsigned char*>(stream);
  state->avail_in = static_cast<std::uint32_t>(streamBytes);
  state->next_out = scratch.data();
  state->avail_out = static_cast<std::uint32_t>(scratch.size());
  const int result = isal_inflate(state.get());
  const auto where = static_cast<unsigned>(state->block_state) & 15;
  decoderFeatures[4608 + (static_cast<unsigned>(result + 8) & 15) * 32 + Log2Bucket(state->total_out)] = 1;
  decoderFeatures[5120 + (static_cast<unsigned>(result + 8) & 15) * 16 + where] = 1;
  decoderFeatures[5376 + where * 32 + Log2Bucket(streamBytes - state->avail_in)] = 1;
}

// Where zlib and ISA-L stop on a stream, for sorting their differences: zlib's
// message, what each consumed and produced, ISA-L's return value and state.
void Explain(const unsigned char* stream, std::size_t streamBytes, std::size_t capacity, std::size_t shownBytes) {
  std::vector<unsigned char> out(capacity == 0 ? 1 : capacity);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return;
  z.next_in = const_cast<unsigned char*>(stream);
  z.avail_in = static_cast<uInt>(streamBytes);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int zlibResult = inflate(&z, Z_FINISH);
  std::fprintf(stderr, "zlib: %d \"%s\" in %lu out %lu; ", zlibResult, z.msg != nullptr ? z.msg : "", z.total_in,
               z.total_out);
  inflateEnd(&z);

  std::fill(out.begin(), out.end(), 0);
  const std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  if (!state) return;
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB;
  state->next_in = const_cast<unsigned char*>(stream);
  state->avail_in = static_cast<std::uint32_t>(streamBytes);
  state->next_out = out.data();
  state->avail_out = static_cast<std::uint32_t>(out.size());
  const int isalResult = isal_inflate(state.get());
  std::fprintf(stderr, "isal: %d state %d in %zu out %u bfinal %u; capacity %zu; stream %zu:", isalResult,
               static_cast<int>(state->block_state), streamBytes - state->avail_in, state->total_out, state->bfinal,
               capacity, streamBytes);
  const Outcome zlibOutcome = Run(vexload::InflateWithZlib, stream, streamBytes, capacity);
  const Outcome isalOutcome = Run(vexload::InflateWithIsal, stream, streamBytes, capacity);
  std::fprintf(stderr, " codes: zlib %d isal %d%s;", ErrorCodeOf(zlibOutcome.result), ErrorCodeOf(isalOutcome.result),
               zlibOutcome.result == Z_OK && isalOutcome.result == Z_OK && zlibOutcome.bytes != isalOutcome.bytes
                   ? " bytes differ"
                   : "");
  for (std::size_t i = 0; i < streamBytes && i < shownBytes; ++i) std::fprintf(stderr, " %02x", stream[i]);
  std::fprintf(stderr, "%s\n", streamBytes > shownBytes ? " ..." : "");
}
#endif

// A damaged stream is almost always caught by its Adler-32, which hides what
// a decoder would make of the damage itself. Sealing rewrites the four bytes
// after the deflate data with the check of what one decoder inflates from it
// (into the destination's room), so that stream passes that decoder's check
// and the other decoder's reading of the same bits is what is compared.
void WriteAdler32(std::vector<unsigned char>& stream, std::size_t at, const unsigned char* inflated,
                  std::size_t inflatedBytes) {
  const uLong check = adler32(adler32(0, nullptr, 0), inflated, static_cast<uInt>(inflatedBytes));
  if (stream.size() < at + 4) stream.resize(at + 4);
  for (std::size_t i = 0; i < 4; ++i) stream[at + i] = static_cast<unsigned char>(check >> (24 - 8 * i));
}

void SealWithZlib(std::vector<unsigned char>& stream, std::size_t capacity) {
  if (stream.size() < 2) return;
  std::vector<unsigned char> out(capacity + 1);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return;
  z.next_in = stream.data() + 2;
  z.avail_in = static_cast<uInt>(stream.size() - 2);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const bool ended = inflate(&z, Z_FINISH) == Z_STREAM_END;
  const std::size_t end = 2 + z.total_in;
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (ended) WriteAdler32(stream, end, out.data(), produced);
}

#if VEXLOAD_HAVE_ISAL
void SealWithIsal(std::vector<unsigned char>& stream, std::size_t capacity) {
  if (stream.size() < 2) return;
  std::vector<unsigned char> out(capacity + 1);
  const std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  if (!state) return;
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;
  state->next_in = stream.data() + 2;
  state->avail_in = static_cast<std::uint32_t>(stream.size() - 2);
  state->next_out = out.data();
  state->avail_out = static_cast<std::uint32_t>(out.size());
  const bool ended = isal_inflate(state.get()) == ISAL_DECOMP_OK && state->block_state == ISAL_BLOCK_FINISH;
  // Whole bytes still in ISA-L's bit buffer were read but not used.
  const std::size_t end = stream.size() - state->avail_in - static_cast<std::size_t>(state->read_in_length / 8);
  if (ended) WriteAdler32(stream, end, out.data(), state->total_out);
}
#endif

// How the file around the stream and the array look (bytes 6 and 7).
struct FileShape {
  std::uint32_t statedLength;
  std::size_t lengthBytes;   // 4, or fewer when the file ends inside the length
  std::size_t trailerBytes;  // after the stream
  bool measured;
  vexload::host::mxClassID classId;
  std::size_t elementSize;
  vexload::InflatePieces pieces;
};

FileShape ShapeOf(std::uint8_t fileByte, std::uint8_t arrayByte, std::size_t streamBytes) {
  FileShape shape{};
  const auto exact = static_cast<std::uint32_t>(streamBytes);
  const std::uint32_t step = 1 + (fileByte >> 5) * 5u;  // 1 to 36: inside the trailer and past the file end
  switch (fileByte & 7) {
    case 1: shape.statedLength = exact > step ? exact - step : 0; break;
    case 2: shape.statedLength = exact + step; break;
    case 3: shape.statedLength = 0; break;
    case 4: shape.statedLength = 0xFFFFFFFFu; break;
    case 5: shape.statedLength = exact > 1 ? exact - 1 : exact + 1; break;
    default: shape.statedLength = exact; break;
  }
  shape.lengthBytes = (fileByte & 7) == 6 ? 1 + (fileByte >> 5) % 3 : 4;
  shape.trailerBytes = (fileByte >> 3) & 3;
  shape.measured = ((arrayByte >> 2) & 1) == 0;
  static constexpr vexload::host::mxClassID kClasses[] = {vexload::host::mxUINT8_CLASS, vexload::host::mxUINT16_CLASS,
                                                          vexload::host::mxSINGLE_CLASS, vexload::host::mxDOUBLE_CLASS};
  static constexpr std::size_t kSizes[] = {1, 2, 4, 8};
  shape.classId = kClasses[arrayByte & 3];
  shape.elementSize = kSizes[arrayByte & 3];
  // Pieces that end at every kind of point of a stream, and the library's own.
  static constexpr std::size_t kInputPieces[] = {1, 2, 3, 5, 17, 300, 4096, std::size_t{64} << 10};
  static constexpr std::uint64_t kOutputChunks[] = {1, 2, 3, 7, 258, 1000, 4096, UINT_MAX};
  shape.pieces.inputBytes = kInputPieces[(arrayByte >> 3) & 7];
  shape.pieces.outputBytes = kOutputChunks[(arrayByte >> 5) & 7];
  return shape;
}

std::vector<unsigned char> FileBytes(const std::vector<unsigned char>& stream, const FileShape& shape) {
  std::vector<unsigned char> file;
  for (std::size_t i = 0; i < shape.lengthBytes; ++i)
    file.push_back(static_cast<unsigned char>(shape.statedLength >> (8 * i)));
  if (shape.lengthBytes == 4) file.insert(file.end(), stream.begin(), stream.end());
  for (std::size_t i = 0; i < shape.trailerBytes; ++i) file.push_back(static_cast<unsigned char>(0xA5 + i));
  return file;
}

struct ReaderOutcome {
  vexload::ErrorCode code;
  std::uint64_t position;
  bool failed;
  bool atEnd;
  int nextByte;  // what the attribute reader would read first; -1 for none
  std::vector<unsigned char> arrayBytes;
};

using ReadDeflateFunction = vexload::ErrorCode (*)(vexload::InputStream&, const vexload::DataView&,
                                                   const vexload::InflatePieces&);

vexload::ErrorCode OneShot(vexload::InputStream& stream, const vexload::DataView& view, const vexload::InflatePieces&) {
  return vexload::ReadDeflateOneShot(stream, view);
}

vexload::ErrorCode LibraryPieces(vexload::InputStream& stream, const vexload::DataView& view,
                                 const vexload::InflatePieces&) {
  return vexload::ReadDeflate(stream, view);
}

ReaderOutcome RunReader(ReadDeflateFunction read, const std::vector<unsigned char>& file, const FileShape& shape,
                        std::uint32_t rows, std::uint32_t columns) {
  using namespace vexload;
  host::MemoryHost host;
  InputStream stream;
  // The file in memory: the same bytes and the same reads as on disk.
  stream.descriptor = memfd_create("inflate-differential", MFD_CLOEXEC);
  if (stream.descriptor < 0) __builtin_trap();
  if (!file.empty() && write(stream.descriptor, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    __builtin_trap();
  }
  if (lseek(stream.descriptor, 0, SEEK_SET) != 0) __builtin_trap();
  stream.size = shape.measured ? file.size() : kUnknownSize;
  host::OwnedArray array = testing::MakeArray(shape.classId, rows, columns);
  if (array == nullptr) __builtin_trap();
  ReaderOutcome outcome{};
  outcome.code = read(stream, testing::ViewOf(array.get()), shape.pieces);
  outcome.position = stream.position;
  outcome.failed = stream.failed;
  outcome.atEnd = stream.atEnd;
  const auto* data = static_cast<const unsigned char*>(host::mxGetData(array.get()));
  outcome.arrayBytes.assign(data, data + host::DataBytes(array.get()));
  unsigned char next = 0;
  outcome.nextByte = ReadBytes(stream, &next, 1, {}) == 1 ? next : -1;
  return outcome;
}

[[noreturn]] void ReadersDisagree(const char* what, const char* which, const ReaderOutcome& reference,
                                  const ReaderOutcome& other, const FileShape& shape, std::size_t fileBytes) {
  std::fprintf(stderr,
               "reader %s (%s): one-shot code %d position %llu failed %d next %d, streamed code %d position %llu "
               "failed %d next %d; stated length %u, file %zu bytes, %s, array %zu bytes, pieces %zu / %llu\n",
               what, which, static_cast<int>(reference.code), static_cast<unsigned long long>(reference.position),
               reference.failed, reference.nextByte, static_cast<int>(other.code),
               static_cast<unsigned long long>(other.position), other.failed, other.nextByte, shape.statedLength,
               fileBytes, shape.measured ? "measured" : "not measured", reference.arrayBytes.size(),
               shape.pieces.inputBytes, static_cast<unsigned long long>(shape.pieces.outputBytes));
  __builtin_trap();
}

void CompareReaders(const ReaderOutcome& reference, const ReaderOutcome& other, const char* which,
                    const FileShape& shape, std::size_t fileBytes) {
  if (reference.code != other.code) ReadersDisagree("code", which, reference, other, shape, fileBytes);
  if (reference.position != other.position || reference.failed != other.failed || reference.atEnd != other.atEnd ||
      reference.nextByte != other.nextByte) {
    ReadersDisagree("stream", which, reference, other, shape, fileBytes);
  }
  if (reference.arrayBytes != other.arrayBytes)
    ReadersDisagree("array bytes", which, reference, other, shape, fileBytes);
}

void CheckReaders(const std::vector<unsigned char>& stream, std::size_t capacity, std::uint8_t fileByte,
                  std::uint8_t arrayByte) {
  const FileShape shape = ShapeOf(fileByte, arrayByte, stream.size());
  const std::vector<unsigned char> file = FileBytes(stream, shape);
  if (file.empty()) return;
  // The array: as many elements as the capacity holds, in one column, or an
  // empty array of either kind.
  auto rows = static_cast<std::uint32_t>(capacity / shape.elementSize);
  std::uint32_t columns = 1;
  if (rows == 0 && (arrayByte >> 7) != 0) {
    rows = 3;
    columns = 0;
  }
  const ReaderOutcome reference = RunReader(OneShot, file, shape, rows, columns);
  decoderFeatures[3584 + static_cast<unsigned>(reference.code) * 64 + (fileByte & 7) * 8 +
                  (reference.position == file.size() ? 0u : 1u) * 4 + (shape.measured ? 0u : 2u) +
                  (reference.failed ? 1u : 0u)] = 1;
  CompareReaders(reference, RunReader(LibraryPieces, file, shape, rows, columns), "64 KiB pieces", shape, file.size());
  CompareReaders(reference, RunReader(vexload::ReadDeflateInPieces, file, shape, rows, columns), "chosen pieces", shape,
                 file.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeaderBytes = 8;
  if (size < kHeaderBytes) return 0;
  const unsigned mode = data[0] & 1;
  const std::uint8_t fileByte = data[6];
  const std::uint8_t arrayByte = data[7];
  const std::size_t elementSize = std::size_t{1} << (arrayByte & 3);
  std::size_t capacity = data[1] | std::size_t{data[2]} << 8;
  std::vector<unsigned char> stream;
  if (mode == 0) {
    stream.assign(data + kHeaderBytes, data + size);
  } else {
    const unsigned char* payload = data + kHeaderBytes;
    // Whole elements, so that an exact destination is one the array can be.
    const std::size_t payloadBytes = (size - kHeaderBytes) / elementSize * elementSize;
    uLongf compressedBytes = compressBound(static_cast<uLong>(payloadBytes));
    stream.resize(compressedBytes);
    const int level = (data[0] >> 1) % 10;
    if (compress2(stream.data(), &compressedBytes, payload, static_cast<uLong>(payloadBytes), level) != Z_OK) return 0;
    stream.resize(compressedBytes);
    const unsigned damage = data[3] & 7;
    const std::size_t where = (data[4] | std::size_t{data[5]} << 8) % stream.size();
    switch (damage) {
      case 0: break;
      case 1: stream.resize(where); break;                           // truncated
      case 2: stream[stream.size() - 1 - where % 4] ^= 0x01; break;  // Adler-32
      case 3: stream[where] ^= static_cast<unsigned char>(1u << (data[4] & 7)); break;
      case 4: stream.insert(stream.end(), data + kHeaderBytes, data + size); break;  // bytes after the end
      case 5: stream.resize(stream.size() - 1 - where % 4); break;                   // cut inside the Adler-32
      default: break;
    }
    // Destinations around the exact size, in elements: short by a little,
    // exact, long.
    const int offsets[] = {0, -1, 1, -4, 7, -300, 300, 0};
    if ((data[3] >> 3) & 1) {
      const long wanted =
          static_cast<long>(payloadBytes) + offsets[(data[3] >> 4) & 7] * static_cast<long>(elementSize);
      capacity = wanted < 0 ? 0 : static_cast<std::size_t>(wanted);
    }
  }
  capacity = capacity / elementSize * elementSize;
  if (mode == 0 && (data[3] & 0x80) != 0) {
#if VEXLOAD_HAVE_ISAL
    if ((data[3] & 0x40) != 0) {
      SealWithIsal(stream, capacity);
    } else {
      SealWithZlib(stream, capacity);
    }
#else
    SealWithZlib(stream, capacity);
#endif
  }

#if VEXLOAD_HAVE_ISAL
  // VEXLOAD_INFLATE_EXPLAIN=2 shows the whole stream, not its first 96 bytes.
  static const char* explain = std::getenv("VEXLOAD_INFLATE_EXPLAIN");
  if (explain != nullptr && (explain[0] == '1' || explain[0] == '2')) {
    Explain(stream.data(), stream.size(), capacity, explain[0] == '2' ? stream.size() : 96);
    return 0;
  }
#endif
  NoteZlibProgress(stream.data(), stream.size(), capacity, mode == 0 ? 7 : data[3] & 7);
#if VEXLOAD_HAVE_ISAL
  static const char* isalLevel = std::getenv("VEXLOAD_INFLATE_ISAL");
  static const int checkIsalLevel = isalLevel != nullptr ? std::atoi(isalLevel) : 0;
  if (checkIsalLevel != 0) {
    NoteIsalProgress(stream.data(), stream.size(), capacity);
    const Outcome reference = Run(vexload::InflateWithZlib, stream.data(), stream.size(), capacity);
    const Outcome backend = Run(vexload::InflateWithIsal, stream.data(), stream.size(), capacity);
    decoderFeatures[4096 + static_cast<unsigned>(reference.result + 8) * 16 +
                    static_cast<unsigned>(backend.result + 8)] = 1;
    // Level 2 lets one kind of difference pass: a stream longer than the
    // array whose damage lies past the array's end. zlib stops when the array
    // is full ("Unknown error"), ISA-L decodes ahead and finds the damage
    // ("Invalid data!"); given room, zlib must find it too.
    const bool damageBeyondArray =
        checkIsalLevel == 2 && reference.result == Z_BUF_ERROR && backend.result == Z_DATA_ERROR &&
        Run(vexload::InflateWithZlib, stream.data(), stream.size(), capacity + kLookAhead).result == Z_DATA_ERROR;
    if (!damageBeyondArray) CompareErrorCodes(reference, backend);
  }
#endif
#if VEXLOAD_HAVE_LIBDEFLATE
  static const bool checkLibdeflate = Enabled("VEXLOAD_INFLATE_LIBDEFLATE");
  static const bool strict = Enabled("VEXLOAD_INFLATE_STRICT");
  if (checkLibdeflate) {
    const Outcome reference = Run(vexload::InflateWithZlib, stream.data(), stream.size(), capacity);
    const Outcome backend = Run(vexload::InflateWithLibdeflate, stream.data(), stream.size(), capacity);
    decoderFeatures[3072 + static_cast<unsigned>(reference.result + 8) * 16 +
                    static_cast<unsigned>(backend.result + 8)] = 1;
    Compare(reference, backend, true);
    if (strict) {
      // The bare decoder leaves bytes past its output undefined; only the
      // verdict and the produced bytes are its own.
      Compare(reference, Run(BareLibdeflate, stream.data(), stream.size(), capacity), false);
    }
  }
#endif
  CheckReaders(stream, capacity, fileByte, arrayByte);
  return 0;
}
