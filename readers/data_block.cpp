#include "readers/data_block.h"

#include <limits>
#include <optional>

#include "core/worker_pool.h"
#include "readers/byte_delta_parallel.h"
#include "readers/column_reader.h"
#include "readers/packed_columns.h"
#include "readers/parallel_inflate.h"

namespace vexload {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) return kMax;
  return a * b;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

std::uint64_t DivideRoundingUp(std::uint64_t value, std::uint64_t divisor) {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// Deflate cannot expand one input byte into more than 1032 output bytes.
constexpr std::uint64_t kDeflateLargestRatio = 1032;

std::uint64_t ArrayBytes(const DataBlockPlan& plan) {
  return Multiply(Multiply(plan.rows, plan.columns), ElementSize(plan.kind));
}

Outcome ShortStream(const InputStream& stream) {
  return stream.fault.Succeeded() ? Outcome(ErrorCode::kInvalidData) : stream.fault;
}

}  // namespace

std::uint64_t ColumnBytes(const DataBlockPlan& plan) {
  switch (plan.packing) {
    case Packing::kRaw: return std::uint64_t{plan.rows} * ElementSize(plan.kind);
    case Packing::kPacked8: return PackedColumnBytes(plan.rows, 8);
    case Packing::kPacked12: return PackedColumnBytes(plan.rows, 12);
    case Packing::kByteDelta:
    case Packing::kDeflate: break;
  }
  return 0;
}

std::uint64_t FewestBlockBytes(Packing packing, std::uint64_t rows, std::uint64_t columns, ElementKind kind) {
  const std::uint64_t samples = Multiply(rows, columns);
  switch (packing) {
    case Packing::kRaw: return Multiply(samples, ElementSize(kind));
    case Packing::kPacked8:
      if (samples == 0) return 0;
      // The last column's fill byte carries no sample and may be missing.
      return Multiply(PackedColumnBytes(rows, 8), columns) - (rows % 2);
    case Packing::kPacked12: return Multiply(PackedColumnBytes(rows, 12), columns);
    case Packing::kByteDelta:
      // a and b, then at most two samples from every code byte.
      return samples == 0 ? 0 : Add(2, DivideRoundingUp(samples, 2));
    case Packing::kDeflate: return Add(4, DivideRoundingUp(Multiply(samples, ElementSize(kind)), kDeflateLargestRatio));
  }
  return 0;
}

Outcome CheckDataBlock(InputStream& stream, const DataBlockPlan& plan, const StopCheck& stop) {
  const std::uint64_t fewest = FewestBlockBytes(plan.packing, plan.rows, plan.columns, plan.kind);
  if (BytesAvailable(stream, fewest, stop) < fewest) return ShortStream(stream);
  if (plan.packing != Packing::kDeflate || ArrayBytes(plan) == 0) return Outcome();
  // The stream's first bytes, read ahead, as a source of their own.
  const unsigned char* bytes = nullptr;
  const HeldBytes held{nullptr, stream.position, PeekBytes(stream, 4 + kDeflateProofInputBytes, &bytes, stop)};
  if (!stream.fault.Succeeded()) return stream.fault;
  if (held.count < 4) return Outcome();
  HeldBytes start = held;
  start.bytes = bytes;
  const ByteSource source = MemorySource(start);
  DeflateStream deflate;
  LearnDeflateBlock(source, stream.position, ArrayBytes(plan), StopCheck{}, deflate);
  return ProveDeflateStart(source, deflate);
}

Outcome LearnBlock(const ByteSource& source, const DataBlockPlan& plan, std::uint64_t blockStart, const StopCheck& stop,
                   BlockLayout& block) {
  switch (plan.packing) {
    case Packing::kRaw: block = RawBlock{blockStart}; return Outcome();
    case Packing::kPacked8: block = PackedBlock{blockStart, 8}; return Outcome();
    case Packing::kPacked12: block = PackedBlock{blockStart, 12}; return Outcome();
    case Packing::kByteDelta: {
      ByteDeltaBlock& coded = block.emplace<ByteDeltaBlock>();
      return LearnByteDeltaBlock(source, blockStart, std::uint64_t{plan.rows} * plan.columns, stop, coded);
    }
    case Packing::kDeflate: {
      DeflateBlock& deflate = block.emplace<DeflateBlock>();
      return LearnDeflateBlock(source, blockStart, ArrayBytes(plan), stop, deflate.stream);
    }
  }
  return Outcome(ErrorCode::kInvalidFormat);
}

std::uint64_t BlockEnd(const ByteSource& source, const DataBlockPlan& plan, const BlockLayout& block) {
  std::uint64_t end = 0;
  if (const auto* raw = std::get_if<RawBlock>(&block)) end = Add(raw->start, Multiply(ColumnBytes(plan), plan.columns));
  if (const auto* packed = std::get_if<PackedBlock>(&block)) {
    end = Add(packed->start, Multiply(ColumnBytes(plan), plan.columns));
  }
  if (const auto* coded = std::get_if<ByteDeltaBlock>(&block)) end = coded->end;
  if (const auto* deflate = std::get_if<DeflateBlock>(&block)) end = deflate->stream.start + deflate->stream.bytes;
  return source.size == kUnknownSize ? end : std::min(end, source.size);
}

unsigned CodedReadThreads(const ByteSource& source, const DataBlockPlan& plan, std::uint64_t firstColumn,
                          const DataView& view, const ReadContext& context) {
  const bool byteDelta = plan.packing == Packing::kByteDelta;
  if ((!byteDelta && plan.packing != Packing::kDeflate) || (byteDelta && view.kind != ElementKind::kUint16)) return 1;
  if (firstColumn != 0 || view.columns != plan.columns) return 1;
  return ThreadsForArray(context, source.positioned, ByteCount(view),
                         byteDelta ? kDefaultParallelByteDeltaBytes : kDefaultParallelDeflateBytes);
}

Outcome PassByteDelta(const ByteSource& source, const DataBlockPlan& plan, std::uint64_t checkpointSamples,
                      const ReadContext& context, ByteDeltaBlock& block) {
  const unsigned threads =
      ThreadsForArray(context, source.positioned, ArrayBytes(plan), kDefaultParallelByteDeltaBytes);
  if (threads > 1) {
    if (const std::optional<Outcome> decided =
            PassByteDeltaOnThreads(source, checkpointSamples, threads, context.stop, block)) {
      return *decided;
    }
  }
  return RunOnCallingThread(
      [&](const StopCheck& stop) { return PassByteDeltaBlock(source, checkpointSamples, stop, block); }, context.stop);
}

Outcome ReadBlockColumns(const ByteSource& source, const DataBlockPlan& plan, const BlockLayout& block,
                         std::uint64_t firstColumn, const DataView& view, const ReadContext& context,
                         std::uint64_t* blockEnd, const InflatePieces& pieces, const Bands& bands) {
  if (view.rows != plan.rows || view.kind != plan.kind || !FitsView(bands, view.columns) ||
      firstColumn > plan.columns || SpannedUnits(bands, view.columns) > plan.columns - firstColumn) {
    return Outcome(ErrorCode::kMisuse);
  }
  const Bands samples{bands.period * plan.rows, bands.kept * plan.rows};
  Outcome outcome;
  if (std::holds_alternative<RawBlock>(block) || std::holds_alternative<PackedBlock>(block)) {
    // Columns of a fixed size: each band is read at its own offset, and the
    // gaps between are not read at all.
    const std::uint64_t bandCount = BandCount(bands, view.columns);
    const std::uint64_t kept = view.columns / bandCount;
    for (std::uint64_t band = 0; band < bandCount && outcome.Succeeded(); ++band) {
      const DataView part{static_cast<unsigned char*>(view.elements) + band * kept * plan.rows * ElementSize(plan.kind),
                          plan.rows, kept, plan.kind};
      const std::uint64_t first = firstColumn + band * bands.period;
      if (const auto* raw = std::get_if<RawBlock>(&block)) {
        outcome = ReadRawColumns(source, raw->start, first, part, context);
      } else {
        const auto& packed = std::get<PackedBlock>(block);
        outcome = ReadPackedColumns(source, packed.start, packed.bitsPerSample, first, part, context);
      }
    }
  } else if (const auto* coded = std::get_if<ByteDeltaBlock>(&block)) {
    std::uint64_t codeEnd = coded->end;
    const unsigned threads = IsWhole(bands) ? CodedReadThreads(source, plan, firstColumn, view, context) : 1;
    if (threads > 1) {
      if (const std::optional<Outcome> decided =
              ReadByteDeltaOnThreads(source, *coded, view, threads, context.stop, codeEnd)) {
        if (decided->Succeeded() && blockEnd != nullptr) *blockEnd = codeEnd;
        return *decided;
      }
    }
    // On the calling thread, in the budget that the pool's reads share.
    outcome = RunOnCallingThread(
        [&](const StopCheck& stop) {
          return ReadByteDeltaSamples(source, *coded, firstColumn * plan.rows, view, stop, &codeEnd, samples);
        },
        context.stop);
    if (outcome.Succeeded() && blockEnd != nullptr) *blockEnd = codeEnd;
    return outcome;
  } else if (const auto* deflate = std::get_if<DeflateBlock>(&block)) {
    // Only with zlib's own allocator: other pieces are a test's of zlib's reader.
    const unsigned threads =
        pieces.allocate == nullptr && IsWhole(bands) ? CodedReadThreads(source, plan, firstColumn, view, context) : 1;
    std::optional<Outcome> decided;
    if (threads > 1) decided = inflate::InflateBlockOnThreads(source, deflate->stream, view, threads, context.stop);
    if (decided) {
      if (decided->Succeeded() && blockEnd != nullptr) *blockEnd = BlockEnd(source, plan, block);
      return *decided;
    }
    const std::uint64_t elementSize = ElementSize(plan.kind);
    outcome = RunOnCallingThread(
        [&](const StopCheck& stop) {
          return ReadDeflateBytes(source, deflate->stream, &deflate->checkpoints, firstColumn * plan.rows * elementSize,
                                  view, stop, pieces, Bands{samples.period * elementSize, samples.kept * elementSize});
        },
        context.stop);
  }
  if (outcome.Succeeded() && blockEnd != nullptr) *blockEnd = BlockEnd(source, plan, block);
  return outcome;
}

Outcome ReadDataBlock(InputStream& stream, const DataBlockPlan& plan, const DataView& view, const ReadContext& context,
                      const InflatePieces& pieces) {
  const PositionedFile file = PositionedFileOf(stream.descriptor);
  const ByteSource source = stream.source != nullptr      ? *stream.source
                            : stream.size != kUnknownSize ? PositionedSource(file, stream.size)
                                                          : ForwardSource(stream);
  BlockLayout block;
  if (Outcome outcome = LearnBlock(source, plan, stream.position, context.stop, block); !outcome.Succeeded()) {
    return outcome;
  }
  std::uint64_t end = BlockEnd(source, plan, block);
  const Outcome outcome = ReadBlockColumns(source, plan, block, 0, view, context, &end, pieces);
  // A byte-delta code that failed ends where its bytes did.
  if (!outcome.Succeeded() && std::holds_alternative<ByteDeltaBlock>(block)) return outcome;
  // The stream stands after the block, however the read ended; a read ahead
  // may have met the end of the file, and what follows the block begins there.
  ClearStreamError(stream);
  SeekTo(stream, end, context.stop);
  return outcome.Succeeded() ? stream.fault : outcome;
}

}  // namespace vexload
