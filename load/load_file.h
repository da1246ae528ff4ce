// One load, in one straight line (LoadFile in vexload/vexload.h): open,
// header, plan, the bound on the file's size, the caller's array, data block,
// attribute block, description. Its two halves, for the hosts' plan of a
// file and for tests that read a block's outcome themselves.
#pragma once

#include "core/byte_source.h"
#include "core/input_stream.h"
#include "header/file_header.h"
#include "vexload/vexload.h"

namespace vexload {

// The open file between its plan and its data block.
struct PlannedLoad {
  InputStream stream;
  FileHeader header;
  DataBlockPlan plan;
};

// Opens the file, reads and checks its header and makes sure the file can
// hold the data block that the header plans, before any memory is asked for.
Outcome OpenAndPlan(const char* path, PlannedLoad& load, const StopCheck& stop);
// The same for a stream already open.
Outcome PlanOpenStream(PlannedLoad& load, const StopCheck& stop);

// The attribute block of a file that the caller reads comes in one read when
// it is at most this large.
inline constexpr std::uint64_t kCallerAttributeBytes = std::uint64_t{64} << 20;

// The first read of a file that the caller reads: one that fails opens
// nothing (kCannotOpenFile with the reader's error number).
Outcome ReadCallerStart(CallerBytes& caller, const StopCheck& stop);

// Fills the view from the data block (every element, on success), reads the
// attribute block, closes the file and describes it.
Outcome ReadDataAndDescribe(PlannedLoad& load, const DataView& view, const char* path, FileDescription& description,
                            const ReadContext& context);

}  // namespace vexload
