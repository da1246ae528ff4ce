// The state of a file opened for reads of its images (OpenFile in
// vexload/vexload.h): its plan and its 30 fields besides Data come from the
// header and the attribute block, and any range of its columns is read later,
// at its offsets in the file, by the one reader of its packing.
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

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "core/file_identity.h"
#include "core/input_stream.h"
#include "header/file_header.h"
#include "header/header_bytes.h"
#include "readers/data_block.h"
#include "vexload/vexload.h"

namespace vexload {

// A digest of the bytes around an offset of the file (DigestAround).
struct CodeDigest {
  std::uint64_t offset = 0;
  std::uint64_t digest = 0;
};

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
  BlockLayout block;
  // What the file system said of the file when it was opened, and for a
  // byte-delta or deflate block the digests of the code where reads start
  // decoding (each checkpoint, the stream's start), in order of offset: what
  // the checkpoints stand on.
  FileIdentity identity;
  std::vector<CodeDigest> codeDigests;
};

struct OpenedFileState {
  InputStream stream;  // open until CloseFile
  PositionedFile file;
  // A file that the caller reads, with the source the stream reads; none for a path.
  std::unique_ptr<CallerBytes> caller;
  ByteSource callerSource;
  FileLayout layout;
  FileDescription description;  // the 30 fields; source is the path given
  // kInvalidData once a read that reached a deflate stream's end found it
  // damaged there or before, the whole stated stream in the file (kSuccess
  // until then): every later read gives it, as the load does, rather than the
  // bytes the damaged stream inflates to. Reads may run on several threads at once.
  std::atomic<ErrorCode> knownDamage{ErrorCode::kSuccess};
};

// Byte-delta checkpoints lie at image boundaries, about this many samples
// apart (one per image when an image is larger). Deflate checkpoints lie at
// the last block end at or before image boundaries about this many bytes of
// output apart; each holds a window of 32 KiB.
inline constexpr std::uint64_t kByteDeltaCheckpointSamples = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kDeflateCheckpointBytes = std::uint64_t{4} << 20;

// From the header bytes alone: the header, the plan, the image columns and
// count; the header's outcome (3) when it is refused.
Outcome LearnHeader(FileLayout& layout);

// The layout's own checks and bytes (EncodeLayout, CheckColumns and
// ReopenFile of vexload/vexload.h take these through the opened file).
Outcome CheckColumns(const FileLayout& layout, std::uint64_t first, std::uint64_t count);
bool NeedsCheckpoints(const FileLayout& layout, std::uint64_t firstColumn);
std::string EncodeLayout(const FileLayout& layout);
std::string EncodeLayoutForColumns(const FileLayout& layout, std::uint64_t firstColumn);
// False for bytes that EncodeLayout did not make, or made for a header that
// is refused; the layout is then left in an unspecified state. Every offset
// and count is checked against the plan and the file's size, so that damaged
// bytes cannot make a read leave the file or the view.
bool DecodeLayout(std::string_view bytes, FileLayout& layout);
Outcome ReopenFile(const char* path, const FileLayout& learned, OpenedFile& opened, const ReadContext& context);
Outcome ReopenFile(const CallerFile& file, const FileLayout& learned, OpenedFile& opened, const ReadContext& context);

}  // namespace vexload
