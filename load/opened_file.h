// A file opened for reads of its images, without loading its data: its plan
// and its 30 fields besides Data come from the header and the attribute
// block, and any range of its columns or images is read later, at its
// offsets in the file.
//
// Image k is the k-th block of Ny columns of Data (Ny the field), in file
// order; the columns after the last whole image belong to none.
//
// Opening reads the header and the attribute block and, for raw, packed and
// deflate blocks, no sample: the attribute block of a raw or packed block
// starts after the block's fixed size, that of a deflate block after its
// stated length. A byte-delta code is decoded once, storing no sample, to
// find its end, and leaves checkpoints (the decoder's state and the code's
// offset), from which a read decodes no more than one interval before its
// first image. A deflate stream is inflated once by the first read that
// starts an interval or more into it, which leaves checkpoints at block ends
// (the bit position, the Adler-32 so far and a window of 32 KiB); later reads
// start at the last one before them.
//
// Damaged files. The header's errors (1 to 3) are those of a full load.
// Beyond them, a file opens whatever its data block holds, and a read of
// columns is exactly as good as their bytes:
// - columns whose bytes are all in the file and decode read exactly as the
//   full load stores them;
// - columns that the damage reaches, or that follow it, give the error the
//   full load gives for the file (4, or 5 for a deflate stream longer than
//   its array): for raw and packed blocks the columns the file ends in or
//   before, for a byte-delta code the columns its end cuts, for a deflate
//   stream the columns from the point where it fails to decode;
// - a read of all columns gives exactly the full load's outcome;
// - a file cut short inside its data block has no attribute block: its texts
//   and scales are those of a file without attribute records.
// A read asks for no memory: the caller's view comes from a host that has
// first asked CheckColumns whether the file's bytes can fill it, by the same
// bound as a full load's.
#pragma once

#include <cstdint>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/input_stream.h"
#include "core/stop_check.h"
#include "core/worker_pool.h"
#include "header/file_header.h"
#include "header/header_bytes.h"
#include "readers/byte_delta_ranges.h"
#include "readers/deflate_ranges.h"
#include "result/file_description.h"

namespace vexload {

// Everything the open learns that a read needs, also a read in another
// process that opens the file again (ReopenFile): the header as read, the
// file's size, and what the open learned of the data block.
struct FileLayout {
  HeaderBytes headerBytes{};
  std::uint64_t fileSize = 0;
  FileHeader header;
  DataBlockPlan plan;
  std::uint64_t imageColumns = 0;  // Ny; 0 when an image holds no column
  std::uint64_t imageCount = 0;    // whole images in the array's columns
  std::uint64_t attributeStart = 0;
  ByteDeltaScan byteDelta;  // a byte-delta block: the pass over its code
  DeflateStream deflate;    // a deflate block: where its stream lies
  // A deflate block: the checkpoints of one pass over its stream, made by the
  // first read that starts an interval or more into it, and their interval.
  DeflateCheckpoints deflateCheckpoints;
  std::uint64_t deflateIntervalBytes = 0;
};

struct OpenedFile {
  InputStream stream;  // open until CloseFile
  FileLayout layout;
  FileDescription description;  // the 30 fields; source is the path given
};

// Byte-delta checkpoints lie at image boundaries, about this many samples
// apart (one per image when an image is larger). Deflate checkpoints lie at
// the last block end at or before image boundaries about this many bytes of
// output apart; each holds a window of 32 KiB.
inline constexpr std::uint64_t kByteDeltaCheckpointSamples = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kDeflateCheckpointBytes = std::uint64_t{4} << 20;

// From the header bytes alone: the header, the plan, the image columns and
// count; the header's error code (3) when it is refused.
ErrorCode LearnHeader(FileLayout& layout);

// Opens the file and learns its layout and description. A file must be
// measured (a regular file of known size): a pipe or a device gives 1 once
// its header has been read. Running out of memory is 5; a stop, which the
// stream asks before its reads and the pass over a byte-delta code between
// its pieces, is kStopped.
ErrorCode OpenFile(const char* path, OpenedFile& opened, StopCheck stop = {});
void CloseFile(OpenedFile& opened);

// What a reopened file is, compared with what an earlier open learned.
enum class ReopenOutcome : std::uint8_t { kSame, kCannotOpen, kChanged };

// Opens the file again for reads by the layout that an earlier open learned
// (in this process or in another one): kSame only when its size and its
// header are still those the layout holds, else kChanged, and the file is
// closed again. The description is left empty.
ReopenOutcome ReopenFile(const char* path, const FileLayout& learned, OpenedFile& opened);

// 4 when the file cannot hold what columns [first, first + count) need,
// by the bound a full load applies (a deflate stream: its fewest bytes for
// that output), so that no host asks for memory that its bytes cannot fill;
// 0 otherwise. The range lies within the array's columns.
ErrorCode CheckColumns(const FileLayout& layout, std::uint64_t first, std::uint64_t count);

// Whether a read of columns from firstColumn on would first make the
// checkpoints of a deflate stream (one pass over the whole stream); a host
// that reads one file on several threads makes them alone, with
// MakeCheckpoints, before it reads. Reads of the first interval never need
// them.
bool NeedsCheckpoints(const FileLayout& layout, std::uint64_t firstColumn);
// A stop keeps none of them: a later call makes them all.
ErrorCode MakeCheckpoints(OpenedFile& opened, StopCheck stop = {});

// Columns [first, first + view.columns) into the view, of the plan's rows and
// element kind; every element of the view is written on success. Large raw
// and packed ranges are read on the library's threads. A nonzero code leaves
// the view's contents undefined. 5 for a view that does not fit the file;
// kStopped when the stop check asked to stop.
ErrorCode ReadColumns(OpenedFile& opened, std::uint64_t first, const DataView& view, StopCheck stop = {});

// Images [first, last) into the view of their (last - first) x Ny columns.
ErrorCode ReadImages(OpenedFile& opened, std::uint64_t first, std::uint64_t last, const DataView& view,
                     StopCheck stop = {});

}  // namespace vexload
