// The range is cut out of the output of the whole stream's inflate loop, run
// with the output room offered in pieces: a scratch buffer before the range,
// the view inside it and, for a range that ends at the array's end, scratch up
// to the capacity. inflate stops only for want of input or of room, so where
// the pieces of room or input end changes how often it returns, never what it
// produces or where it finally stops.
//
// From a checkpoint the stream is inflated raw (no zlib wrapper) from its
// bit position with the window as dictionary, zlib's inflatePrime and
// inflateSetDictionary, and the Adler-32 that the wrapper would check at the
// stream's end is carried on from the checkpoint's.
#include "readers/deflate_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "core/little_endian.h"
#include "readers/adler32.h"
#include "readers/inflater.h"

namespace vexload {

namespace {

constexpr std::size_t kScratchBytes = std::size_t{64} << 10;
// The farthest a deflate distance reaches back, and the window zlib keeps.
constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
constexpr int kRawWindowBits = -15;

// zlib's result as an outcome, as uncompress maps its own: a damaged stream,
// or one that ends before its end with room to spare, is the file's; a stream
// that fills the room and goes on is larger than its array; zlib's own
// failures (memory, a library of another version, a broken state) are 5,
// never a success that wrote nothing.
Outcome OutcomeOfZlib(int result, bool roomRemains) {
  switch (result) {
    case Z_OK:
    case Z_STREAM_END: return Outcome();
    case Z_NEED_DICT:
    case Z_DATA_ERROR: return Outcome(ErrorCode::kInvalidData);
    case Z_BUF_ERROR: return Outcome(roomRemains ? ErrorCode::kInvalidData : ErrorCode::kUnknownError);
    default: return Outcome(ErrorCode::kUnknownError);
  }
}

// The stream's bytes as the source gives them, in pieces. A read that failed
// or was stopped leaves its outcome.
struct StreamInput {
  const ByteSource* source;
  const StopCheck* stop;
  std::uint64_t next;    // the offset of the next byte to read
  std::uint64_t unread;  // the stream's bytes from there on that the source holds
  std::unique_ptr<unsigned char[]> piece;
  std::size_t pieceBytes;
  Outcome outcome;

  StreamInput(const ByteSource& from, const DeflateStream& stream, std::uint64_t offset, std::size_t largestPiece,
              const StopCheck& stopCheck)
      : source(&from),
        stop(&stopCheck),
        next(offset),
        unread(stream.start + stream.bytes - std::min(offset, stream.start + stream.bytes)),
        // A short stream needs no more than its own size of buffer.
        pieceBytes(static_cast<std::size_t>(std::max<std::uint64_t>(
            std::min<std::uint64_t>(stream.bytes,
                                    std::max<std::size_t>(largestPiece, from.wholeReads ? kWholeReadBytes : 1)),
            1))) {
    piece.reset(new unsigned char[pieceBytes]);
  }

  // Refills z's input when it is used up.
  void Refill(z_stream& z) {
    if (z.avail_in != 0) return;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(unread, pieceBytes));
    const std::size_t obtained = wanted == 0 ? 0 : ReadSource(*source, next, piece.get(), wanted, *stop, outcome);
    unread = obtained < wanted ? 0 : unread - obtained;
    next += obtained;
    z.next_in = piece.get();
    z.avail_in = static_cast<uInt>(obtained);
  }

  // The offset of the first byte inflate has not taken.
  std::uint64_t Position(const z_stream& z) const { return next - z.avail_in; }
};

// The zlib wrapper's check after a raw stream's last block: the four bytes of
// the Adler-32, big-endian, as the wrapper's inflate ends there. Z_BUF_ERROR
// when the source ends before them, as the wrapper waits for them in vain.
int CheckAdler(StreamInput& input, z_stream& z, std::uint32_t adler) {
  unsigned char check[4];
  std::size_t have = std::min<std::size_t>(z.avail_in, sizeof check);
  std::memcpy(check, z.next_in, have);
  while (have < sizeof check) {
    z.avail_in = 0;
    input.Refill(z);
    if (z.avail_in == 0) return Z_BUF_ERROR;
    const std::size_t more = std::min<std::size_t>(z.avail_in, sizeof check - have);
    std::memcpy(check + have, z.next_in, more);
    have += more;
  }
  const std::uint32_t stored =
      std::uint32_t{check[0]} << 24 | std::uint32_t{check[1]} << 16 | std::uint32_t{check[2]} << 8 | check[3];
  return stored == adler ? Z_STREAM_END : Z_DATA_ERROR;
}

void UseAllocator(z_stream& z, const InflatePieces& pieces) {
  z.zalloc = pieces.allocate;
  z.zfree = pieces.release;
}

// The inflater at the stream's start (zlib wrapper) or at a checkpoint (raw).
int StartInflate(z_stream& z, StreamInput& input, const DeflateCheckpoint* from) {
  if (from == nullptr) return inflateInit(&z);
  int result = inflateInit2(&z, kRawWindowBits);
  if (result != Z_OK) return result;
  if (from->bits != 0) {
    unsigned char partial = 0;
    Outcome ignored;
    // A source that no longer holds the byte has changed: its data are damaged.
    if (ReadSource(*input.source, from->input - 1, &partial, 1, *input.stop, ignored) != 1) return Z_DATA_ERROR;
    result = inflatePrime(&z, from->bits, partial >> (8 - from->bits));
    if (result != Z_OK) return result;
  }
  if (!from->window.empty()) {
    result = inflateSetDictionary(&z, from->window.data(), static_cast<uInt>(from->window.size()));
  }
  return result;
}

const DeflateCheckpoint* CheckpointBefore(const DeflateCheckpoints* checkpoints, std::uint64_t firstByte) {
  if (checkpoints == nullptr || checkpoints->checkpoints.empty()) return nullptr;
  const auto& list = checkpoints->checkpoints;
  const auto after = std::upper_bound(list.begin(), list.end(), firstByte,
                                      [](std::uint64_t byte, const DeflateCheckpoint& c) { return byte < c.output; });
  return after == list.begin() ? nullptr : &*(after - 1);
}

// Where output byte `offset` of a range goes: of the bands from the range's
// start, the view's element it fills (kept) or the gap it lies in, and how
// many bytes on, up to `left`, go the same way.
struct BandPiece {
  bool kept = true;
  std::uint64_t viewByte = 0;
  std::uint64_t bytes = 0;
};

BandPiece PieceAt(const Bands& bands, std::uint64_t offset, std::uint64_t left) {
  if (IsWhole(bands)) return {true, offset, left};
  const std::uint64_t within = offset % bands.period;
  if (within < bands.kept) {
    return {true, offset / bands.period * bands.kept + within, std::min(bands.kept - within, left)};
  }
  return {false, 0, std::min(bands.period - within, left)};
}

// The output the own inflater writes at a time, after the window it keeps.
constexpr std::size_t kOwnOutputBytes = std::size_t{256} << 10;
constexpr std::size_t kLongestMatch = 258;

// The bytes of output [position, position + count) that lie in the range
// [firstByte, rangeEnd) into the view's kept parts.
void CopyIntoRange(const std::uint8_t* produced, std::uint64_t position, std::size_t count, std::uint64_t firstByte,
                   std::uint64_t rangeEnd, unsigned char* elements, const Bands& bands) {
  const std::uint64_t end = std::min(position + count, rangeEnd);
  for (std::uint64_t at = std::max(position, firstByte); at < end;) {
    const BandPiece piece = PieceAt(bands, at - firstByte, end - at);
    if (piece.kept) {
      std::memcpy(elements + piece.viewByte, produced + (at - position), static_cast<std::size_t>(piece.bytes));
    }
    at += piece.bytes;
  }
}

// A read from a checkpoint through the library's own inflater, which stops
// where zlib stops with the same room: a range filled (its room ending at the
// range's end, as zlib's does) is zlib's success, and so is a stream that
// ends at the capacity with its check matched. Nothing, for zlib to decide,
// at any other stop; kStopped for a stop.
std::optional<Outcome> InflateFromCheckpoint(const ByteSource& source, const DeflateStream& stream,
                                             const DeflateCheckpoint& from, std::uint64_t firstByte,
                                             std::uint64_t count, unsigned char* elements, const Bands& bands,
                                             const StopCheck& stop, const InflatePieces& pieces) {
  const std::uint64_t rangeEnd = firstByte + count;
  const bool toTheEnd = rangeEnd == stream.capacity;
  if (from.input <= stream.start || from.input - stream.start > stream.bytes || from.bits > 7 ||
      from.window.size() > inflate::kWindowBytes || from.output > firstByte) {
    return std::nullopt;
  }
  const std::uint64_t streamEnd = stream.bytes;  // in offsets from the stream's first byte
  const auto inputRoom = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      std::max<std::size_t>(pieces.inputBytes, source.wholeReads ? kWholeReadBytes : 1), 64, kWholeReadBytes));
  const std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[inputRoom]);
  const std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[inflate::kWindowBytes + kOwnOutputBytes]);
  std::uint8_t* const begin = output.get() + inflate::kWindowBytes;

  inflate::InflateState state;
  inflate::StartAtBlockHeader(state, (from.input - stream.start) * 8 - from.bits);
  // The input held: stream offsets [held.first, held.first + held.size).
  inflate::InflateInput held{input.get(), state.bit / 8, 0};
  std::size_t windowBytes = from.window.size();
  std::memcpy(begin - windowBytes, from.window.data(), windowBytes);
  std::uint64_t position = from.output;  // the output offset of begin[0]
  std::uint32_t adler = from.adler;

  for (;;) {
    // A room that is not the last ends at a mark between two symbols, from
    // where the inflater goes on (a match cut by a full room would not); the
    // last ends at the range's end, as zlib's room does.
    const bool lastRoom = rangeEnd - position <= kOwnOutputBytes;
    inflate::ByteOutput out{begin, static_cast<std::size_t>(lastRoom ? rangeEnd - position : kOwnOutputBytes), 0,
                            begin - windowBytes, windowBytes};
    inflate::InflateLimits limits;
    if (!lastRoom) limits.markOutput = kOwnOutputBytes - kLongestMatch;
    inflate::Stop stopped;
    for (;;) {
      stopped = inflate::Inflate(state, held, out, limits);
      if (stopped != inflate::Stop::kInputEnded) break;
      // The bytes from the state's on go to the buffer's front, more after them.
      const std::uint64_t heldEnd = held.first + held.size;
      const auto kept = static_cast<std::size_t>(heldEnd - std::min(std::max(held.first, state.bit / 8), heldEnd));
      std::memmove(input.get(), input.get() + (held.size - kept), kept);
      held.first = heldEnd - kept;
      const auto wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(inputRoom - kept, streamEnd - std::min(streamEnd, heldEnd)));
      Outcome read;
      const std::size_t obtained =
          wanted == 0 ? 0 : ReadSource(source, stream.start + heldEnd, input.get() + kept, wanted, stop, read);
      held.size = kept + obtained;
      if (obtained == 0) {
        if (IsStopRequested(stop)) return Outcome(ErrorCode::kStopped);
        return std::nullopt;
      }
    }
    if (toTheEnd) adler = inflate::UpdateAdler32(adler, begin, out.produced);
    if (count != 0) CopyIntoRange(begin, position, out.produced, firstByte, rangeEnd, elements, bands);
    position += out.produced;
    if (IsStopRequested(stop)) return Outcome(ErrorCode::kStopped);
    if (stopped == inflate::Stop::kStreamEnd) {
      if (toTheEnd && position == stream.capacity && state.trailer == adler) return Outcome();
      return std::nullopt;
    }
    if (lastRoom && stopped == inflate::Stop::kOutputFull) {
      // The range is filled or, at the array's end, the stream is longer
      // than the array.
      if (toTheEnd) return std::nullopt;
      return Outcome();
    }
    if (lastRoom || stopped != inflate::Stop::kMark) return std::nullopt;
    // The output's last window goes before the next room.
    const std::size_t carried = std::min(inflate::kWindowBytes, windowBytes + out.produced);
    std::memmove(begin - carried, begin + out.produced - carried, carried);
    windowBytes = carried;
  }
}

// The one inflate loop: output [firstByte, firstByte + count) into elements
// (null: dropped), of which the bands keep their parts. A proof stops without
// an error where its input ends.
Outcome Inflate(const ByteSource& source, const DeflateStream& stream, const DeflateCheckpoint* from,
                std::uint64_t firstByte, std::uint64_t count, unsigned char* elements, const Bands& bands,
                const StopCheck& stop, const InflatePieces& pieces, bool proof) {
  const std::uint64_t rangeEnd = firstByte + count;
  const bool toTheEnd = rangeEnd == stream.capacity;
  if (count == 0 && !toTheEnd) return Outcome();
  if (from != nullptr && !proof && pieces.ownInflater && pieces.allocate == nullptr) {
    if (const auto decided =
            InflateFromCheckpoint(source, stream, *from, firstByte, count, elements, bands, stop, pieces)) {
      return *decided;
    }
  }
  StreamInput input(source, stream, from == nullptr ? stream.start : from->input, pieces.inputBytes, stop);
  const std::unique_ptr<unsigned char[]> scratch(new unsigned char[kScratchBytes]);

  z_stream z{};
  UseAllocator(z, pieces);
  int result = StartInflate(z, input, from);
  if (result != Z_OK) {
    inflateEnd(&z);  // harmless on a stream that never started
    return OutcomeOfZlib(result, true);
  }
  const bool raw = from != nullptr;
  std::uint32_t adler = raw ? from->adler : 1;
  // An empty array gets one spare byte of room, as uncompress gives it, so
  // that a stream with output is told from one without.
  const std::uint64_t room = stream.capacity == 0 ? 1 : stream.capacity;
  const std::uint64_t chunk = std::clamp<std::uint64_t>(pieces.outputBytes, 1, UINT_MAX);
  std::uint64_t offered = raw ? from->output : 0;  // output room handed to inflate so far
  bool rangeFilled = false;
  do {
    if (z.avail_out == 0 && offered < room) {
      // The next piece of room: the view inside the range's bands, scratch
      // elsewhere.
      const bool inRange = elements != nullptr && offered >= firstByte && offered < rangeEnd;
      const BandPiece piece = inRange ? PieceAt(bands, offered - firstByte, rangeEnd - offered) : BandPiece{false};
      if (inRange && piece.kept) {
        z.next_out = elements + piece.viewByte;
        z.avail_out = static_cast<uInt>(std::min(piece.bytes, chunk));
      } else {
        const std::uint64_t limit = inRange                                      ? offered + piece.bytes
                                    : elements != nullptr && offered < firstByte ? firstByte
                                                                                 : room;
        z.next_out = scratch.get();
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(limit - offered, kScratchBytes));
      }
      offered += z.avail_out;
    }
    input.Refill(z);
    if (!input.outcome.Succeeded()) {
      inflateEnd(&z);
      return input.outcome;
    }
    const unsigned char* const before = z.next_out;
    result = ::inflate(&z, Z_NO_FLUSH);
    if (raw) adler = static_cast<std::uint32_t>(adler32(adler, before, static_cast<uInt>(z.next_out - before)));
    if (raw && result == Z_STREAM_END) result = CheckAdler(input, z, adler);
    const std::uint64_t produced = offered - z.avail_out;
    if (!toTheEnd && produced >= rangeEnd && result == Z_OK) rangeFilled = true;
    if (IsStopRequested(stop)) {
      inflateEnd(&z);
      return Outcome(ErrorCode::kStopped);
    }
  } while (result == Z_OK && !rangeFilled);
  const std::uint64_t produced = offered - z.avail_out;
  const bool roomRemains = stream.capacity == 0 || produced < stream.capacity;
  inflateEnd(&z);
  if (rangeFilled) return Outcome();
  if (!input.outcome.Succeeded()) return input.outcome;
  if (result == Z_STREAM_END && elements != nullptr && produced < rangeEnd) {
    // A stream that ends early leaves zeros, as a zeroed array would hold.
    for (std::uint64_t zeroFrom = std::max(produced, firstByte); zeroFrom < rangeEnd;) {
      const BandPiece piece = PieceAt(bands, zeroFrom - firstByte, rangeEnd - zeroFrom);
      if (piece.kept) std::memset(elements + piece.viewByte, 0, static_cast<std::size_t>(piece.bytes));
      zeroFrom += piece.bytes;
    }
  }
  // The bytes a proof holds end before the stream may: no error of its.
  if (proof && result == Z_BUF_ERROR) return Outcome();
  return OutcomeOfZlib(result, roomRemains);
}

}  // namespace

Outcome LearnDeflateBlock(const ByteSource& source, std::uint64_t blockStart, std::uint64_t capacity,
                          const StopCheck& stop, DeflateStream& stream) {
  unsigned char lengthBytes[4] = {};
  stream = DeflateStream{};
  stream.start = blockStart + sizeof lengthBytes;
  stream.capacity = capacity;
  Outcome outcome;
  if (ReadSource(source, blockStart, lengthBytes, sizeof lengthBytes, stop, outcome) != sizeof lengthBytes) {
    return outcome;
  }
  // A damaged length costs nothing but the bytes that are there.
  const std::uint64_t length = LoadUint32(lengthBytes);
  stream.stated = length;
  stream.bytes =
      source.size == kUnknownSize ? length : std::min(length, source.size - std::min(source.size, stream.start));
  return Outcome();
}

Outcome ReadDeflateBytes(const ByteSource& source, const DeflateStream& stream, const DeflateCheckpoints* checkpoints,
                         std::uint64_t firstByte, const DataView& view, const StopCheck& stop,
                         const InflatePieces& pieces, const Bands& bands) {
  if (!FitsView(bands, ByteCount(view))) return Outcome(ErrorCode::kMisuse);
  const std::uint64_t count = SpannedUnits(bands, ByteCount(view));
  if (firstByte > stream.capacity || count > stream.capacity - firstByte) return Outcome(ErrorCode::kMisuse);
  if (count != 0 && view.elements == nullptr) return Outcome(ErrorCode::kMisuse);
  return Inflate(source, stream, CheckpointBefore(checkpoints, firstByte), firstByte, count,
                 static_cast<unsigned char*>(view.elements), bands, stop, pieces, false);
}

Outcome ProveDeflateStart(const ByteSource& held, const DeflateStream& stream) {
  // An empty array costs nothing to make.
  if (stream.capacity == 0) return Outcome();
  // What fails here fails at the same byte in the reader, which sees the same
  // bytes with at least as much room.
  return Inflate(held, stream, nullptr, 0, stream.capacity, nullptr, Bands{}, StopCheck{}, InflatePieces{}, true);
}

Outcome CheckpointDeflateStream(const ByteSource& source, const DeflateStream& stream, std::uint64_t intervalBytes,
                                const StopCheck& stop, DeflateCheckpoints& made) {
  made = DeflateCheckpoints{};
  const std::uint64_t interval = std::max<std::uint64_t>(intervalBytes, 1);
  StreamInput input(source, stream, stream.start, InflatePieces{}.inputBytes, stop);
  const std::unique_ptr<unsigned char[]> ring(new unsigned char[kWindowBytes]);
  z_stream z{};
  if (const int started = inflateInit(&z); started != Z_OK) {
    inflateEnd(&z);
    return OutcomeOfZlib(started, true);
  }
  std::uint64_t output = 0;
  std::size_t ringUsed = 0;  // ring[0, ringUsed) written since it last wrapped
  bool wrapped = false;
  std::uint64_t target = interval;
  DeflateCheckpoint candidate;
  bool haveCandidate = false;

  const auto capture = [&](DeflateCheckpoint& checkpoint) {
    checkpoint.output = output;
    checkpoint.input = input.Position(z);
    checkpoint.bits = static_cast<std::uint8_t>(z.data_type & 7);
    checkpoint.adler = static_cast<std::uint32_t>(z.adler);
    checkpoint.window.clear();
    if (wrapped) checkpoint.window.assign(ring.get() + ringUsed, ring.get() + kWindowBytes);
    checkpoint.window.insert(checkpoint.window.end(), ring.get(), ring.get() + ringUsed);
  };
  const auto keep = [&](const DeflateCheckpoint& checkpoint) {
    if (made.checkpoints.empty() || made.checkpoints.back().output < checkpoint.output) {
      made.checkpoints.push_back(checkpoint);
    }
  };

  Outcome outcome;
  for (;;) {
    if (ringUsed == kWindowBytes) {
      ringUsed = 0;
      wrapped = true;
    }
    z.next_out = ring.get() + ringUsed;
    z.avail_out = static_cast<uInt>(kWindowBytes - ringUsed);
    input.Refill(z);
    if (!input.outcome.Succeeded()) {
      outcome = input.outcome;
      break;
    }
    const int result = ::inflate(&z, Z_BLOCK);
    const std::size_t produced = kWindowBytes - ringUsed - z.avail_out;
    ringUsed += produced;
    output += produced;
    if (IsStopRequested(stop)) {
      outcome = Outcome(ErrorCode::kStopped);
      break;
    }
    // Where the stream fails, reads find it; the checkpoints before stand.
    if (result != Z_OK || output >= stream.capacity) break;
    // At the end of a block that is not the last: the place to start from.
    if ((z.data_type & 128) == 0 || (z.data_type & 64) != 0 || output == 0) continue;
    if (output <= target) {
      capture(candidate);
      haveCandidate = true;
      continue;
    }
    // This block end is past the target: the one before it is its checkpoint.
    if (haveCandidate) keep(candidate);
    while (target < output) target += interval;
    capture(candidate);
    haveCandidate = true;
  }
  inflateEnd(&z);
  if (!outcome.Succeeded()) return outcome;
  if (haveCandidate) keep(candidate);
  made.made = true;
  return Outcome();
}

}  // namespace vexload
