// The samples of a packed or byte-delta block's bytes held in memory
// (DecodeHeldSamples in vexload/vexload.h), by the one reader of the packing
// over the bytes as a source of their own.
#include <cstdint>
#include <cstring>
#include <new>

#include "core/byte_source.h"
#include "readers/data_block.h"
#include "vexload/vexload.h"

namespace vexload {

Outcome DecodeHeldSamples(const char* packing, const unsigned char* bytes, std::uint64_t length, const DataView& view,
                          const ReadContext& context) {
  DataBlockPlan plan;
  if (std::strcmp(packing, "packed8") == 0) {
    plan.packing = Packing::kPacked8;
  } else if (std::strcmp(packing, "packed12") == 0) {
    plan.packing = Packing::kPacked12;
  } else if (std::strcmp(packing, "byte-delta") == 0) {
    plan.packing = Packing::kByteDelta;
  } else {
    return Outcome(ErrorCode::kMisuse);
  }
  if (view.rows > UINT32_MAX || view.columns > UINT32_MAX || length > SIZE_MAX) return Outcome(ErrorCode::kMisuse);
  plan.kind = view.kind;
  plan.rows = static_cast<std::uint32_t>(view.rows);
  plan.columns = static_cast<std::uint32_t>(view.columns);
  if (plan.packing != Packing::kByteDelta) {
    // Whole columns, the last one's fill byte perhaps missing.
    const std::uint64_t whole = ColumnBytes(plan) * view.columns;
    const bool fillMissing = plan.packing == Packing::kPacked8 && view.rows % 2 != 0 && view.columns > 0;
    if (length != whole && !(fillMissing && length == whole - 1)) return Outcome(ErrorCode::kMisuse);
  }
  const HeldBytes held{bytes, 0, static_cast<std::size_t>(length)};
  const ByteSource source = MemorySource(held);
  try {
    BlockLayout block;
    if (Outcome outcome = LearnBlock(source, plan, 0, context.stop, block); !outcome.Succeeded()) return outcome;
    std::uint64_t end = 0;
    const Outcome outcome = ReadBlockColumns(source, plan, block, 0, view, context, &end);
    if (!outcome.Succeeded()) return outcome;
    // A byte-delta block ends where its last sample's code does.
    return plan.packing != Packing::kByteDelta || end == length ? Outcome() : Outcome(ErrorCode::kInvalidData);
  } catch (const std::bad_alloc&) {
    return Outcome(ErrorCode::kUnknownError);
  }
}

}  // namespace vexload
