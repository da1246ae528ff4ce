#include "readers/parallel_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/huge_pages.h"
#include "core/positioned_file.h"
#include "readers/packed_columns.h"

namespace vexload {

namespace {

std::atomic<std::uint64_t> chosenMinimumBytes{0};
std::atomic<std::uint64_t> chosenPieceBytes{0};

// Pieces are at most this large, and small enough that every thread gets
// several, so that threads slowed by the rest of the machine do less of them.
constexpr std::uint64_t kLargestPieceBytes = std::uint64_t{8} << 20;
constexpr std::uint64_t kPiecesPerThread = 4;

bool IsPacked(Packing packing) { return packing == Packing::kPacked8 || packing == Packing::kPacked12; }
int BitsPerSample(Packing packing) { return packing == Packing::kPacked8 ? 8 : 12; }

std::uint64_t BlockBytes(Packing packing, const DataView& view) {
  if (!IsPacked(packing)) return ByteCount(view);
  return PackedColumnBytes(view.rows, BitsPerSample(packing)) * view.columns;
}

std::uint64_t DivideRoundingUp(std::uint64_t value, std::uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The block as the pieces read it.
struct ParallelBlock {
  PositionedFile file;
  std::uint64_t blockStart = 0;  // the block's offset in the file
  Packing packing = Packing::kRaw;
  const DataView* view = nullptr;
  // Raw: pieces of pieceBytes of the array, the first one up to the first
  // huge-page boundary of the array (leadBytes, maybe 0), so that each huge
  // page is faulted in by one thread. Packed: pieces of pieceColumns columns.
  std::uint64_t pieceBytes = 0;
  std::uint64_t leadBytes = 0;
  std::uint64_t pieceColumns = 0;
  std::uint64_t columnBytes = 0;  // packed: one column's bytes in the file
  bool lastFillByteOptional = false;
};

struct PositionedSource {
  const PositionedFile* file;
  std::uint64_t offset;
};

std::size_t ReadFromPosition(void* source, unsigned char* destination, std::size_t count) {
  auto& positioned = *static_cast<PositionedSource*>(source);
  const std::size_t obtained = ReadAt(*positioned.file, positioned.offset, destination, count);
  positioned.offset += obtained;
  return obtained;
}

bool ReadRawPiece(const ParallelBlock& block, std::size_t piece) {
  const std::uint64_t total = ByteCount(*block.view);
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  if (block.leadBytes == 0) {
    first = piece * block.pieceBytes;
    end = first + block.pieceBytes;
  } else {
    first = piece == 0 ? 0 : block.leadBytes + (piece - 1) * block.pieceBytes;
    end = piece == 0 ? block.leadBytes : first + block.pieceBytes;
  }
  end = std::min(end, total);
  if (first >= end) return true;
  auto* elements = static_cast<unsigned char*>(block.view->elements);
  const auto count = static_cast<std::size_t>(end - first);
  return ReadAt(block.file, block.blockStart + first, elements + first, count) == count;
}

static_assert(sizeof(PackedWorkspace) <= kPieceScratchBytes);

bool ReadPackedPiece(const ParallelBlock& block, std::size_t piece, void* scratch) {
  const DataView& view = *block.view;
  const std::uint64_t firstColumn = piece * block.pieceColumns;
  const std::uint64_t columns = std::min(block.pieceColumns, view.columns - firstColumn);
  const std::uint64_t inputBytes = block.columnBytes * columns;
  const std::uint64_t offset = block.blockStart + block.columnBytes * firstColumn;
  if (block.packing == Packing::kPacked12 && view.kind == ElementKind::kUint16) {
    // As on one thread: the piece's bytes go to the end of its own columns
    // and are decoded forward in place.
    std::uint16_t* out = static_cast<std::uint16_t*>(view.elements) + firstColumn * view.rows;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out + columns * view.rows) - inputBytes;
    const auto count = static_cast<std::size_t>(inputBytes);
    if (ReadAt(block.file, offset, bytes, count) != count) return false;
    DecodePacked12InPlace(bytes, out, view.rows, columns, nullptr);
    return true;
  }
  // The running thread's own scratch holds the window and the samples.
  auto& workspace = *static_cast<PackedWorkspace*>(scratch);
  PositionedSource source{&block.file, offset};
  BlockWindow window{ReadFromPosition, &source, workspace.input, inputBytes};
  const SampleSink sink{view, workspace.samples};
  for (std::uint64_t column = firstColumn; column < firstColumn + columns; ++column) {
    const bool complete = block.packing == Packing::kPacked8
                              ? ReadColumn8(window, sink, column * view.rows, view.rows)
                              : ReadColumn12(window, sink, column * view.rows, view.rows);
    if (!complete) return false;
  }
  // Also the fill bytes, which the column decoder does without.
  const bool endsView = firstColumn + columns == view.columns;
  const std::uint64_t optionalBytes =
      endsView && block.lastFillByteOptional && block.packing == Packing::kPacked8 ? view.rows % 2 : 0;
  return source.offset + optionalBytes >= offset + inputBytes;
}

bool RunBlockPiece(void* context, std::size_t piece, void* scratch) {
  const auto& block = *static_cast<const ParallelBlock*>(context);
  return IsPacked(block.packing) ? ReadPackedPiece(block, piece, scratch) : ReadRawPiece(block, piece);
}

ErrorCode ReadOnOneThread(InputStream& stream, Packing packing, const DataView& view) {
  switch (packing) {
    case Packing::kPacked8: return ReadPacked8(stream, view);
    case Packing::kPacked12: return ReadPacked12(stream, view);
    default: return ReadRaw(stream, view);
  }
}

}  // namespace

void SetParallelReadSizes(std::uint64_t minimumArrayBytes, std::uint64_t pieceBytes) {
  chosenMinimumBytes.store(minimumArrayBytes, std::memory_order_relaxed);
  chosenPieceBytes.store(pieceBytes, std::memory_order_relaxed);
}

std::uint64_t ParallelReadMinimumBytes(Packing packing) {
  const std::uint64_t chosen = chosenMinimumBytes.load(std::memory_order_relaxed);
  if (chosen != 0) return chosen;
  return IsPacked(packing) ? kDefaultParallelPackedBytes : kDefaultParallelRawBytes;
}

bool ReadsInParallel(const InputStream& stream, Packing packing, const DataView& view) {
  if (packing != Packing::kRaw && !IsPacked(packing)) return false;
  if (stream.descriptor < 0 || stream.failed || stream.size == kUnknownSize) return false;
  if (view.elements == nullptr || view.rows == 0 || view.columns == 0) return false;
  if (ByteCount(view) < ParallelReadMinimumBytes(packing)) return false;
  // A file that ends inside the block is read as one thread reads it.
  if (BytesLeft(stream) < BlockBytes(packing, view)) return false;
  return LoadThreads() > 1;
}

PieceOutcome ReadColumnRange(const PositionedFile& file, std::uint64_t blockStart, Packing packing,
                             std::uint64_t firstColumn, const DataView& view, std::size_t helpers,
                             bool lastFillByteOptional, StopCheck stop) {
  if (view.columns == 0 || view.rows == 0) return PieceOutcome::kDone;
  const std::uint64_t threads = helpers + 1;
  const std::uint64_t arrayBytes = ByteCount(view);
  ParallelBlock block;
  block.file = file;
  block.packing = packing;
  block.view = &view;
  block.lastFillByteOptional = lastFillByteOptional;
  const std::uint64_t chosenPiece = chosenPieceBytes.load(std::memory_order_relaxed);
  const std::uint64_t pieceTarget =
      chosenPiece != 0 ? chosenPiece
                       : std::clamp(arrayBytes / (threads * kPiecesPerThread) / kHugePageBytes * kHugePageBytes,
                                    kHugePageBytes, kLargestPieceBytes);
  std::size_t pieces = 0;
  // The calling thread's scratch, as the packed reader's on one thread.
  std::unique_ptr<PackedWorkspace> workspace;
  if (IsPacked(packing)) {
    block.columnBytes = PackedColumnBytes(view.rows, BitsPerSample(packing));
    block.blockStart = blockStart + block.columnBytes * firstColumn;
    block.pieceColumns = std::max<std::uint64_t>(1, pieceTarget / (view.rows * ElementSize(view.kind)));
    pieces = static_cast<std::size_t>(DivideRoundingUp(view.columns, block.pieceColumns));
    if (packing == Packing::kPacked8 || view.kind != ElementKind::kUint16)
      workspace = std::make_unique<PackedWorkspace>();
  } else {
    block.blockStart = blockStart + view.rows * ElementSize(view.kind) * firstColumn;
    block.pieceBytes = pieceTarget;
    const auto address = reinterpret_cast<std::uintptr_t>(view.elements);
    if (chosenPiece == 0) {
      block.leadBytes =
          std::min<std::uint64_t>(arrayBytes, (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
    }
    pieces = static_cast<std::size_t>((block.leadBytes > 0 ? 1 : 0) +
                                      DivideRoundingUp(arrayBytes - block.leadBytes, block.pieceBytes));
  }
  const PieceWork work{RunBlockPiece, &block, pieces};
  return RunPieces(work, helpers, workspace.get(), stop);
}

ErrorCode ReadDataBlockInParallel(InputStream& stream, Packing packing, const DataView& view, StopCheck stop) {
  const std::uint64_t blockStart = stream.position;
  const PieceOutcome outcome = ReadColumnRange(PositionedFileOf(stream.descriptor), blockStart, packing, 0, view,
                                               static_cast<std::size_t>(LoadThreads() - 1), false, stop);
  if (outcome == PieceOutcome::kStopped) {
    // As the stream's own readers stop: failed and stopped, which the load
    // reports as a stopped load.
    stream.failed = true;
    stream.stopped = true;
    return ErrorCode::kInvalidData;
  }
  if (outcome == PieceOutcome::kFailed) {
    // The file changed under the load. The reader on one thread makes what
    // it makes of it, from the block's start (the seek also sets the file's
    // own position, which Windows moves with every positioned read).
    std::memset(view.elements, 0, static_cast<std::size_t>(ByteCount(view)));
    SeekTo(stream, blockStart);
    return ReadOnOneThread(stream, packing, view);
  }
  SeekTo(stream, blockStart + BlockBytes(packing, view));
  return stream.failed ? ErrorCode::kInvalidData : ErrorCode::kSuccess;
}

}  // namespace vexload
