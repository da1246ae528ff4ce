#include "readers/column_reader.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/huge_pages.h"
#include "core/worker_pool.h"
#include "readers/packed_columns.h"

namespace vexload {

namespace {

// Each thread reads a contiguous share of the range in pieces of one huge
// page of the array, and a thread done early takes the back half of the
// largest share left: each thread's reads stay long and sequential, as a disk
// serves them fastest when the bytes are not cached, and threads slowed by
// the rest of the machine do less (bench/RESULTS.md).
constexpr std::uint64_t kPieceBytes = kHugePageBytes;

std::uint64_t DivideRoundingUp(std::uint64_t value, std::uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The range as the pieces read it.
struct ColumnPieces {
  const ByteSource* source = nullptr;
  std::uint64_t rangeStart = 0;  // the offset of the range's first column
  int bitsPerSample = 0;         // 0: raw
  const DataView* view = nullptr;
  // Raw: pieces of pieceBytes of the array, the first one up to the first
  // huge-page boundary of the array (leadBytes, maybe 0), so that each huge
  // page is faulted in by one thread. Packed: pieces of pieceColumns columns.
  std::uint64_t pieceBytes = 0;
  std::uint64_t leadBytes = 0;
  std::uint64_t pieceColumns = 0;
  std::uint64_t columnBytes = 0;  // packed: one column's bytes in the source
};

// A short read is the source's outcome, or the end of its bytes.
Outcome ShortRead(const Outcome& outcome) { return outcome.Succeeded() ? Outcome(ErrorCode::kInvalidData) : outcome; }

Outcome ReadRawPiece(const ColumnPieces& pieces, std::size_t piece, const StopCheck& stop) {
  const std::uint64_t total = ByteCount(*pieces.view);
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  if (pieces.leadBytes == 0) {
    first = piece * pieces.pieceBytes;
    end = first + pieces.pieceBytes;
  } else {
    first = piece == 0 ? 0 : pieces.leadBytes + (piece - 1) * pieces.pieceBytes;
    end = piece == 0 ? pieces.leadBytes : first + pieces.pieceBytes;
  }
  end = std::min(end, total);
  if (first >= end) return Outcome();
  auto* elements = static_cast<unsigned char*>(pieces.view->elements);
  const auto count = static_cast<std::size_t>(end - first);
  Outcome outcome;
  if (ReadSource(*pieces.source, pieces.rangeStart + first, elements + first, count, stop, outcome) == count) {
    return Outcome();
  }
  return ShortRead(outcome);
}

static_assert(sizeof(PackedWorkspace) <= kPieceScratchBytes);

Outcome ReadPackedPiece(const ColumnPieces& pieces, std::size_t piece, void* scratch, const StopCheck& stop) {
  const DataView& view = *pieces.view;
  const std::uint64_t firstColumn = piece * pieces.pieceColumns;
  const std::uint64_t columns = std::min(pieces.pieceColumns, view.columns - firstColumn);
  const std::uint64_t inputBytes = pieces.columnBytes * columns;
  const std::uint64_t offset = pieces.rangeStart + pieces.columnBytes * firstColumn;
  const bool endsView = firstColumn + columns == view.columns;
  // The fill byte after the range's last column carries no sample.
  const std::uint64_t optionalBytes = endsView && pieces.bitsPerSample == 8 ? view.rows % 2 : 0;
  if (pieces.bitsPerSample == 12 && view.kind == ElementKind::kUint16) {
    // A uint16 array has at least as many bytes as its 12-bit columns (two
    // for each sample, at most two in the block): the piece's bytes go to the
    // end of its own columns and are decoded forward in place, the decoded
    // samples never reaching a byte not yet decoded.
    std::uint16_t* out = static_cast<std::uint16_t*>(view.elements) + firstColumn * view.rows;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out + columns * view.rows) - inputBytes;
    const auto count = static_cast<std::size_t>(inputBytes);
    Outcome outcome;
    if (ReadSource(*pieces.source, offset, bytes, count, stop, outcome) != count) return ShortRead(outcome);
    return DecodePacked12InPlace(bytes, out, view.rows, columns, stop);
  }
  // The running thread's own scratch holds the window and the samples.
  auto& workspace = *static_cast<PackedWorkspace*>(scratch);
  BlockWindow window;
  window.source = pieces.source;
  window.next = offset;
  window.unread = inputBytes;
  window.input = workspace.input;
  window.stop = &stop;
  const SampleSink sink{view, workspace.samples};
  for (std::uint64_t column = firstColumn; column < firstColumn + columns; ++column) {
    const bool complete = pieces.bitsPerSample == 8 ? ReadColumn8(window, sink, column * view.rows, view.rows)
                                                    : ReadColumn12(window, sink, column * view.rows, view.rows);
    if (!complete) return ShortRead(window.outcome);
  }
  // Also the fill bytes, which the column decoder does without.
  if (window.next + optionalBytes < offset + inputBytes) return ShortRead(window.outcome);
  return Outcome();
}

Outcome RunColumnPiece(void* context, std::size_t piece, void* scratch, const StopCheck& stop) {
  const auto& pieces = *static_cast<const ColumnPieces*>(context);
  return pieces.bitsPerSample == 0 ? ReadRawPiece(pieces, piece, stop) : ReadPackedPiece(pieces, piece, scratch, stop);
}

Outcome ReadColumnPieces(const ByteSource& source, std::uint64_t blockStart, int bitsPerSample,
                         std::uint64_t firstColumn, const DataView& view, const ReadContext& context) {
  if (view.columns == 0 || view.rows == 0) return Outcome();
  if (view.elements == nullptr) return Outcome(ErrorCode::kMisuse);
  const bool packed = bitsPerSample != 0;
  const std::uint64_t threads = ColumnReadThreads(source, packed, view, context);
  const std::uint64_t arrayBytes = ByteCount(view);
  ColumnPieces pieces;
  pieces.source = &source;
  pieces.bitsPerSample = bitsPerSample;
  pieces.view = &view;
  // A caller's file reads the range as one piece: each read is a request.
  const std::uint64_t pieceTarget = context.pieceBytes != 0 ? context.pieceBytes
                                    : source.wholeReads     ? std::max<std::uint64_t>(arrayBytes, 1)
                                                            : kPieceBytes;
  std::size_t count = 0;
  // The calling thread's scratch, as each worker's.
  std::unique_ptr<PackedWorkspace> workspace;
  if (packed) {
    pieces.columnBytes = PackedColumnBytes(view.rows, bitsPerSample);
    pieces.rangeStart = blockStart + pieces.columnBytes * firstColumn;
    pieces.pieceColumns = std::max<std::uint64_t>(1, pieceTarget / (view.rows * ElementSize(view.kind)));
    count = static_cast<std::size_t>(DivideRoundingUp(view.columns, pieces.pieceColumns));
    if (bitsPerSample == 8 || view.kind != ElementKind::kUint16) workspace = std::make_unique<PackedWorkspace>();
  } else {
    pieces.rangeStart = blockStart + view.rows * ElementSize(view.kind) * firstColumn;
    // One thread reads the range as one piece: the source asks the stop
    // check between its system reads.
    pieces.pieceBytes = threads == 1 && context.pieceBytes == 0 ? arrayBytes : pieceTarget;
    const auto address = reinterpret_cast<std::uintptr_t>(view.elements);
    if (context.pieceBytes == 0 && threads > 1) {
      pieces.leadBytes =
          std::min<std::uint64_t>(arrayBytes, (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
    }
    count = static_cast<std::size_t>((pieces.leadBytes > 0 ? 1 : 0) +
                                     DivideRoundingUp(arrayBytes - pieces.leadBytes, pieces.pieceBytes));
  }
  // A caller's file gives the range's packed bytes in one read, which the
  // pieces then decode from memory.
  std::vector<unsigned char> held;
  HeldBytes heldRange;
  ByteSource heldSource;
  if (workspace != nullptr && source.wholeReads) {
    const std::uint64_t inputBytes = pieces.columnBytes * view.columns;
    const std::uint64_t inFile = source.size > pieces.rangeStart ? source.size - pieces.rangeStart : 0;
    held.resize(static_cast<std::size_t>(std::min(inputBytes, inFile)));
    Outcome outcome;
    heldRange = HeldBytes{held.data(), pieces.rangeStart,
                          ReadSource(source, pieces.rangeStart, held.data(), held.size(), context.stop, outcome)};
    if (!outcome.Succeeded()) return outcome;
    heldSource = MemorySource(heldRange);
    pieces.source = &heldSource;
  }
  const PieceWork work{RunColumnPiece, &pieces, count, PieceOrder::kShares};
  return RunPieces(work, static_cast<std::size_t>(threads - 1), workspace.get(), context.stop);
}

}  // namespace

unsigned ColumnReadThreads(const ByteSource& source, bool packed, const DataView& view, const ReadContext& context) {
  return ThreadsForArray(context, source.positioned, ByteCount(view),
                         packed ? kPackedBytesPerThread : kRawBytesPerThread);
}

Outcome ReadRawColumns(const ByteSource& source, std::uint64_t blockStart, std::uint64_t firstColumn,
                       const DataView& view, const ReadContext& context) {
  return ReadColumnPieces(source, blockStart, 0, firstColumn, view, context);
}

Outcome ReadPackedColumns(const ByteSource& source, std::uint64_t blockStart, int bitsPerSample,
                          std::uint64_t firstColumn, const DataView& view, const ReadContext& context) {
  return ReadColumnPieces(source, blockStart, bitsPerSample, firstColumn, view, context);
}

}  // namespace vexload
