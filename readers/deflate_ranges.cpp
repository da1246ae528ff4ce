// The range is cut out of the output of the whole block's inflate loop
// (readers/deflate_reader.cpp), run here with the output room offered in
// pieces: a scratch buffer before the range, the view inside it and, for a
// range that ends at the array's end, scratch up to the capacity. inflate
// stops only for want of input or of room, so where the pieces of room end
// changes how often it returns, never what it produces or where it finally
// stops.
//
// From a checkpoint the stream is inflated raw (no zlib wrapper) from its
// bit position with the window as dictionary, zlib's inflatePrime and
// inflateSetDictionary, and the Adler-32 that the wrapper would check at the
// stream's end is carried on from the checkpoint's.
#include "readers/deflate_ranges.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/little_endian.h"

namespace vexload {

namespace {

constexpr std::size_t kInputPieceBytes = std::size_t{64} << 10;
constexpr std::size_t kScratchBytes = std::size_t{64} << 10;
// The farthest a deflate distance reaches back, and the window zlib keeps.
constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
constexpr int kRawWindowBits = -15;

// The stream's bytes as the file gives them, in pieces.
struct StreamInput {
  const PositionedFile* file;
  std::uint64_t next;    // the file offset of the next byte to read
  std::uint64_t unread;  // the stream's bytes from there on that the file holds
  std::unique_ptr<unsigned char[]> piece;
  std::size_t pieceBytes;

  StreamInput(const PositionedFile& positioned, const DeflateStream& stream, std::uint64_t from)
      : file(&positioned),
        next(from),
        unread(stream.start + stream.bytes - std::min(from, stream.start + stream.bytes)),
        pieceBytes(static_cast<std::size_t>(
            std::max<std::uint64_t>(std::min<std::uint64_t>(stream.bytes, kInputPieceBytes), 1))) {
    piece.reset(new unsigned char[pieceBytes]);
  }

  // Refills z's input when it is used up; what the reader's ReadPiece does.
  void Refill(z_stream& z) {
    if (z.avail_in != 0) return;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(unread, pieceBytes));
    const std::size_t obtained = wanted == 0 ? 0 : ReadAt(*file, next, piece.get(), wanted);
    unread = obtained < wanted ? 0 : unread - obtained;
    next += obtained;
    z.next_in = piece.get();
    z.avail_in = static_cast<uInt>(obtained);
  }

  // The file offset of the first byte inflate has not taken.
  std::uint64_t Position(const z_stream& z) const { return next - z.avail_in; }
};

// The zlib wrapper's check after a raw stream's last block: the four bytes of
// the Adler-32, big-endian, as the wrapper's inflate ends there. Z_BUF_ERROR
// when the file ends before them, as the wrapper waits for them in vain.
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

// The inflater at the stream's start (zlib wrapper) or at a checkpoint (raw).
int StartInflate(z_stream& z, StreamInput& input, const DeflateCheckpoint* from) {
  if (from == nullptr) return inflateInit(&z);
  int result = inflateInit2(&z, kRawWindowBits);
  if (result != Z_OK) return result;
  if (from->bits != 0) {
    unsigned char partial = 0;
    if (ReadAt(*input.file, from->input - 1, &partial, 1) != 1) return Z_DATA_ERROR;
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

}  // namespace

DeflateCheckpoints CheckpointDeflateStream(const PositionedFile& file, const DeflateStream& stream,
                                           std::uint64_t intervalBytes, StopCheck stop) {
  DeflateCheckpoints made;
  made.made = true;
  const std::uint64_t interval = std::max<std::uint64_t>(intervalBytes, 1);
  StreamInput input(file, stream, stream.start);
  const std::unique_ptr<unsigned char[]> ring(new unsigned char[kWindowBytes]);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return made;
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

  for (;;) {
    if (ringUsed == kWindowBytes) {
      ringUsed = 0;
      wrapped = true;
    }
    z.next_out = ring.get() + ringUsed;
    z.avail_out = static_cast<uInt>(kWindowBytes - ringUsed);
    input.Refill(z);
    const int result = inflate(&z, Z_BLOCK);
    const std::size_t produced = kWindowBytes - ringUsed - z.avail_out;
    ringUsed += produced;
    output += produced;
    if (result != Z_OK || output >= stream.capacity || IsStopRequested(stop)) break;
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
  if (haveCandidate) keep(candidate);
  inflateEnd(&z);
  return made;
}

ErrorCode ReadDeflateRange(const PositionedFile& file, const DeflateStream& stream,
                           const DeflateCheckpoints* checkpoints, std::uint64_t firstByte, const DataView& view,
                           StopCheck stop) {
  const std::uint64_t count = ByteCount(view);
  if (firstByte > stream.capacity || count > stream.capacity - firstByte) return ErrorCode::kUnknownError;
  if (count != 0 && view.elements == nullptr) return ErrorCode::kInvalidData;
  const std::uint64_t rangeEnd = firstByte + count;
  const bool toTheEnd = rangeEnd == stream.capacity;
  if (count == 0 && !toTheEnd) return ErrorCode::kSuccess;
  auto* const elements = static_cast<unsigned char*>(view.elements);

  const DeflateCheckpoint* from = CheckpointBefore(checkpoints, firstByte);
  StreamInput input(file, stream, from == nullptr ? stream.start : from->input);
  const std::unique_ptr<unsigned char[]> scratch(new unsigned char[kScratchBytes]);

  z_stream z{};
  int result = StartInflate(z, input, from);
  if (result != Z_OK) {
    inflateEnd(&z);  // harmless on a stream that never started
    if (result == Z_MEM_ERROR) return ErrorCode::kUnknownError;
    // As the reader maps a failed start; from a checkpoint, a file that no
    // longer holds the stream's bytes.
    return from == nullptr ? ErrorCode::kSuccess : ErrorCode::kInvalidData;
  }
  const bool raw = from != nullptr;
  std::uint32_t adler = raw ? from->adler : 1;
  // The reader's empty array gets one spare byte of room, so a stream with
  // output is told from one without.
  const std::uint64_t room = stream.capacity == 0 ? 1 : stream.capacity;
  std::uint64_t offered = raw ? from->output : 0;  // output room handed to inflate so far
  bool rangeFilled = false;
  do {
    if (z.avail_out == 0 && offered < room) {
      // The next piece of room: scratch before the range and after the
      // capacity, the view inside the range.
      if (offered >= firstByte && offered < rangeEnd) {
        z.next_out = elements + (offered - firstByte);
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(rangeEnd - offered, UINT_MAX));
      } else {
        const std::uint64_t limit = offered < firstByte ? firstByte : room;
        z.next_out = scratch.get();
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(limit - offered, kScratchBytes));
      }
      offered += z.avail_out;
    }
    input.Refill(z);
    const unsigned char* const before = z.next_out;
    result = inflate(&z, Z_NO_FLUSH);
    if (raw) adler = static_cast<std::uint32_t>(adler32(adler, before, static_cast<uInt>(z.next_out - before)));
    if (raw && result == Z_STREAM_END) result = CheckAdler(input, z, adler);
    const std::uint64_t produced = offered - z.avail_out;
    if (!toTheEnd && produced >= rangeEnd && result == Z_OK) rangeFilled = true;
    if (IsStopRequested(stop)) {
      inflateEnd(&z);
      return ErrorCode::kStopped;
    }
  } while (result == Z_OK && !rangeFilled);
  const std::uint64_t produced = offered - z.avail_out;
  const bool roomRemains = stream.capacity == 0 || produced < stream.capacity;
  inflateEnd(&z);
  if (rangeFilled) return ErrorCode::kSuccess;

  switch (result) {
    case Z_STREAM_END:
      // A stream that ends early leaves zeros, as the reader's array holds.
      if (produced < rangeEnd) {
        const std::uint64_t zeroFrom = std::max(produced, firstByte);
        std::memset(elements + (zeroFrom - firstByte), 0, static_cast<std::size_t>(rangeEnd - zeroFrom));
      }
      return ErrorCode::kSuccess;
    case Z_NEED_DICT:
    case Z_DATA_ERROR: return ErrorCode::kInvalidData;
    case Z_BUF_ERROR: return roomRemains ? ErrorCode::kInvalidData : ErrorCode::kUnknownError;
    case Z_MEM_ERROR: return ErrorCode::kUnknownError;
    default: return ErrorCode::kSuccess;
  }
}

}  // namespace vexload
