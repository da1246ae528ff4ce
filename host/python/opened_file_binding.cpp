// An opened file for Python: the library's OpenedFile behind a handle whose
// reads run without the interpreter lock. Reads of one handle may run on
// several threads at once; closing waits for them, and a read after the close
// is refused, so no read ever uses a closed file. Also where its data block
// lies and how its images lay out, for the package's chunk index, and the
// decoders of packed and byte-delta bytes that the package's zarr codec
// hands over from other programs' reads of the file.
#include "host/python/opened_file_binding.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>

#include "header/buffer_header.h"
#include "header/legacy_header.h"
#include "host/python/values.h"
#include "load/layout_record.h"
#include "load/opened_file.h"
#include "readers/byte_delta_decoder.h"
#include "readers/packed_columns.h"
#include "readers/sample_store.h"

namespace vexload::python {

namespace {

struct OpenedFileHandle {
  OpenedFile opened;
  std::shared_mutex lock;  // shared by reads, taken alone by the close
  bool closed = false;
};

constexpr char kChangedMessage[] =
    "the file changed since it was opened: it is not the file, or not of the size, header, times or code, that the "
    "open saw";

// Bytes of output that a read of a byte-delta or deflate block may decode
// before its first column, from the checkpoint it starts at; 0 for raw and
// packed blocks, read at their own offsets. The package reads across a gap
// between chosen images rather than start again when the gap is smaller.
std::uint64_t LeadBytes(const FileLayout& layout) {
  const DataBlockPlan& plan = layout.plan;
  if (plan.packing == Packing::kDeflate) return layout.deflateIntervalBytes;
  if (plan.packing != Packing::kByteDelta) return 0;
  const std::uint64_t imageSamples = std::uint64_t{plan.rows} * layout.imageColumns;
  // A header's image may claim more samples than 2^64 bytes hold.
  const std::uint64_t samples = std::min(std::max(imageSamples, kByteDeltaCheckpointSamples), UINT64_MAX / 8);
  return samples * ElementSize(plan.kind);
}

// (rows, columns, NumPy type name, columns of one image, images, whether the
// data block is raw samples, where the data block starts, lead bytes): what
// the package needs to shape reads, to plan them and to map raw data.
py::tuple Geometry(const FileLayout& layout) {
  const DataBlockPlan& plan = layout.plan;
  return py::make_tuple(plan.rows, plan.columns, NumpyTypeOf(plan.kind), layout.imageColumns, layout.imageCount,
                        plan.packing == Packing::kRaw, kHeaderSize, LeadBytes(layout));
}

// (0, handle, the 31 field values with None for Data, geometry, the layout as
// bytes), or (code, message, errno).
py::tuple Open(const py::handle& path) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  auto handle = std::make_unique<OpenedFileHandle>();
  ErrorCode code = ErrorCode::kSuccess;
  int openErrorNumber = 0;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    errno = 0;
    code = OpenFile(pathBytes.c_str(), handle->opened, StopCheckOf(watch));
    openErrorNumber = OpenErrorNumber(code);
  }
  if (code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (code != ErrorCode::kSuccess) return Failure(code, openErrorNumber);
  const FileLayout& layout = handle->opened.layout;
  py::list fields = FieldValues(handle->opened.description, given, py::none());
  py::tuple geometry = Geometry(layout);
  py::bytes learned(EncodeLayout(layout));
  return py::make_tuple(0, py::cast(std::move(handle)), fields, geometry, learned);
}

// Opens the file again by what an earlier open learned: (0, handle,
// geometry); (-1, message, 0) when the file is no longer the one that open
// saw; (1, message, errno) when it cannot be opened.
py::tuple Reopen(const py::handle& path, const py::bytes& learnedBytes) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  FileLayout learned;
  if (!DecodeLayout(std::string(learnedBytes), learned)) {
    throw py::value_error("these bytes are not what an open of a file learned");
  }
  auto handle = std::make_unique<OpenedFileHandle>();
  ReopenOutcome outcome = ReopenOutcome::kSame;
  int openErrorNumber = 0;
  {
    py::gil_scoped_release unlocked;
    errno = 0;
    outcome = ReopenFile(pathBytes.c_str(), learned, handle->opened);
    openErrorNumber = outcome == ReopenOutcome::kCannotOpen ? OpenErrorNumber(ErrorCode::kCannotOpenFile) : 0;
  }
  if (outcome == ReopenOutcome::kCannotOpen) return Failure(ErrorCode::kCannotOpenFile, openErrorNumber);
  if (outcome == ReopenOutcome::kChanged) return py::make_tuple(-1, kChangedMessage, 0);
  py::tuple geometry = Geometry(handle->opened.layout);
  return py::make_tuple(0, py::cast(std::move(handle)), geometry);
}

// The checkpoints of a deflate stream that a read from column first needs,
// made with the file to this thread alone, since making them changes the
// layout that reads on other threads use.
ErrorCode MakeCheckpointsAlone(OpenedFileHandle& handle, std::uint64_t first, StopCheck stop) {
  {
    const std::shared_lock reading(handle.lock);
    if (handle.closed || !NeedsCheckpoints(handle.opened.layout, first)) return ErrorCode::kSuccess;
  }
  const std::unique_lock making(handle.lock);
  return handle.closed ? ErrorCode::kSuccess : MakeCheckpoints(handle.opened, stop);
}

// What the open learned, with the checkpoints made since; with first, only
// what a read from column first on needs (one checkpoint).
py::bytes LayoutOf(OpenedFileHandle& handle, std::optional<std::uint64_t> first) {
  std::string bytes;
  InterruptWatch watch;
  ErrorCode code = ErrorCode::kSuccess;
  {
    py::gil_scoped_release unlocked;
    if (first) code = MakeCheckpointsAlone(handle, *first, StopCheckOf(watch));
    const std::shared_lock reading(handle.lock);
    bytes = first ? EncodeLayoutForColumns(handle.opened.layout, *first) : EncodeLayout(handle.opened.layout);
  }
  if (code == ErrorCode::kStopped) RaiseInterrupt(watch);
  return py::bytes(bytes);
}

// (0, array of rows x count in Fortran order) of columns [first, first +
// count), or (code, message, 0); (-1, message, 0) when the file is found
// changed after the read, whatever it gave. No memory is asked for before the
// file is known to hold what those columns need.
py::tuple ReadColumnsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  const DataBlockPlan& plan = handle.opened.layout.plan;
  if (first > plan.columns || count > plan.columns - first) throw py::index_error("columns beyond the data");
  DataMemory memory;
  DataView view{nullptr, plan.rows, count, plan.kind};
  ErrorCode code = ErrorCode::kSuccess;
  bool closed = false;
  bool changed = false;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    const StopCheck stop = StopCheckOf(watch);
    code = MakeCheckpointsAlone(handle, first, stop);
    const std::shared_lock reading(handle.lock);
    closed = handle.closed;
    if (!closed && code == ErrorCode::kSuccess) code = CheckColumns(handle.opened.layout, first, count);
    if (!closed && code == ErrorCode::kSuccess) {
      // The read writes every element.
      memory.reset(AllocateDataMemory(ElementCount(view), ElementSize(view.kind), DataMemoryFill::kUninitialized));
      view.elements = memory.get();
      code = memory ? ReadColumns(handle.opened, first, view, stop) : ErrorCode::kUnknownError;
      changed = code != ErrorCode::kStopped && !IsUnchanged(handle.opened, first);
    }
  }
  if (closed) throw py::value_error("read of a closed vexload file");
  if (changed) {
    memory.reset();
    return py::make_tuple(-1, kChangedMessage, 0);
  }
  if (code != ErrorCode::kSuccess) {
    memory.reset();
    if (code == ErrorCode::kStopped) RaiseInterrupt(watch);
    return Failure(code, 0);
  }
  return py::make_tuple(0, FortranArray(memory, view));
}

// (0,) when the file holds what columns [first, first + count) need, else
// (code, message, 0): the check of a read, without the read.
py::tuple CheckColumnsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  const DataBlockPlan& plan = handle.opened.layout.plan;
  if (first > plan.columns || count > plan.columns - first) throw py::index_error("columns beyond the data");
  ErrorCode code = ErrorCode::kSuccess;
  {
    py::gil_scoped_release unlocked;
    const std::shared_lock reading(handle.lock);
    code = CheckColumns(handle.opened.layout, first, count);
  }
  if (code != ErrorCode::kSuccess) return Failure(code, 0);
  return py::make_tuple(0);
}

// Where the data block's bytes lie, as the open learned them, for an index of
// the file's chunks that other programs read in place: (packing, where column
// 0 starts, the bytes of one column, where the block starts, where it ends).
// Raw and packed columns have a fixed size, so column c starts at column 0's
// offset plus c columns; byte-delta and deflate blocks decode only from their
// start, so they have no column offsets (0, 0): the byte-delta block from its
// sizes a and b on, the deflate block as its zlib stream after the length.
py::tuple DataBlockOf(OpenedFileHandle& handle) {
  const FileLayout& layout = handle.opened.layout;
  const DataBlockPlan& plan = layout.plan;
  switch (plan.packing) {
    case Packing::kRaw:
      return py::make_tuple("raw", kHeaderSize, std::uint64_t{plan.rows} * ElementSize(plan.kind), kHeaderSize,
                            layout.attributeStart);
    case Packing::kPacked8:
      return py::make_tuple("packed8", kHeaderSize, PackedColumnBytes(plan.rows, 8), kHeaderSize,
                            layout.attributeStart);
    case Packing::kPacked12:
      return py::make_tuple("packed12", kHeaderSize, PackedColumnBytes(plan.rows, 12), kHeaderSize,
                            layout.attributeStart);
    case Packing::kByteDelta: return py::make_tuple("byte-delta", 0, 0, kHeaderSize, layout.byteDelta.end);
    case Packing::kDeflate:
      return py::make_tuple("deflate", 0, 0, layout.deflate.start, layout.deflate.start + layout.deflate.bytes);
  }
  throw py::value_error("a data block of no packing");
}

// (planes, slices, frames): how the header lays out the images, planes
// varying fastest, then slices, then frames. A legacy file's depth does not
// enter its data, so it has one slice. The header's 32-bit products may
// disagree with the images the data holds (a damaged header).
py::tuple ImageGridOf(OpenedFileHandle& handle) {
  const FileHeader& header = handle.opened.layout.header;
  if (header.kind == HeaderKind::kBuffer) {
    return py::make_tuple(CountBufferPlanes(header.buffer), header.buffer.sizeZ, header.buffer.sizeF);
  }
  return py::make_tuple(CountLegacyPlanes(header.legacy), 1, ComputeImageDims(header.legacy).nf);
}

ElementKind KindOfNumpyName(const std::string& name) {
  const auto found = std::find(kNumpyTypeNames.begin(), kNumpyTypeNames.end(), name);
  if (found == kNumpyTypeNames.end()) throw py::value_error("no element kind " + name);
  return static_cast<ElementKind>(found - kNumpyTypeNames.begin());
}

struct MemoryBytes {
  const unsigned char* next;
  std::size_t left;
};

std::size_t ReadFromMemory(void* source, unsigned char* destination, std::size_t count) {
  auto& bytes = *static_cast<MemoryBytes*>(source);
  const std::size_t taken = std::min(count, bytes.left);
  std::memcpy(destination, bytes.next, taken);
  bytes.next += taken;
  bytes.left -= taken;
  return taken;
}

// The columns of a packed block held in memory, by the packed reader's own
// column decoders; false when a column's bytes end early or a stop came.
bool DecodePackedColumns(int bitsPerSample, const unsigned char* bytes, std::uint64_t length, const DataView& view,
                         StopCheck stop) {
  const auto workspace = std::make_unique<PackedWorkspace>();
  MemoryBytes memory{bytes, static_cast<std::size_t>(length)};
  BlockWindow window{ReadFromMemory, &memory, workspace->input, length};
  const SampleSink sink{view, workspace->samples};
  for (std::uint64_t column = 0; column < view.columns; ++column) {
    const std::uint64_t first = column * view.rows;
    const bool complete =
        bitsPerSample == 8 ? ReadColumn8(window, sink, first, view.rows) : ReadColumn12(window, sink, first, view.rows);
    if (!complete || IsStopRequested(stop)) return false;
  }
  return true;
}

// The samples of a byte-delta block held in memory (its sizes a and b, the
// lead-in, the code), by the reader's own decoder; false when the code ends
// before them or goes on after them (bytes that are not the block's, whose
// end is where its last sample ends), or a stop came.
bool DecodeByteDeltaBlock(const unsigned char* bytes, std::uint64_t length, const DataView& view, StopCheck stop) {
  if (length < 2) return false;
  const std::uint64_t leadIn = std::uint64_t{bytes[0]} * bytes[1];
  if (leadIn > length - 2) return false;
  const unsigned char* code = bytes + 2 + leadIn;
  auto codeLeft = static_cast<std::size_t>(length - 2 - leadIn);
  constexpr std::size_t kPieceSamples = std::size_t{16} << 10;
  std::unique_ptr<std::uint16_t[]> scratch(new std::uint16_t[kPieceSamples]);
  ByteDeltaDecoderState state;
  const std::uint64_t count = ElementCount(view);
  for (std::uint64_t stored = 0; stored < count;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count - stored, kPieceSamples));
    const ByteDeltaDecodeProgress progress = DecodeByteDeltaSamples(state, code, codeLeft, scratch.get(), wanted);
    if (progress.samplesProduced < wanted || IsStopRequested(stop)) return false;
    code += progress.bytesUsed;
    codeLeft -= progress.bytesUsed;
    StoreSamples(view, stored, scratch.get(), wanted);
    stored += wanted;
  }
  return codeLeft == 0;
}

// decode_samples: the samples of bytes that another program fetched from a
// packed or byte-delta block, for the package's zarr codec, as an array of
// rows x columns in Fortran order of the element kind; ValueError for bytes
// that are not those samples' (a wrong length, a code that ends early).
// Packed bytes are whole columns, as many as they hold (the fill byte after
// the last 8-bit column may be missing, as at a file's end); byte-delta bytes
// are the whole block, from its start to the end of its last sample's code.
// Runs without the interpreter lock.
py::array DecodeSamples(const std::string& packing, const py::buffer& data, std::uint64_t rows,
                        std::optional<std::uint64_t> samples, const std::string& dtype) {
  const ElementKind kind = KindOfNumpyName(dtype);
  const py::buffer_info input = data.request();
  if (input.itemsize != 1 || input.ndim != 1 || input.strides[0] != 1) {
    throw py::value_error("decode_samples takes contiguous bytes");
  }
  const auto length = static_cast<std::uint64_t>(input.size);
  const auto* bytes = static_cast<const unsigned char*>(input.ptr);
  const bool byteDelta = packing == "byte-delta";
  const int bits = packing == "packed8" ? 8 : packing == "packed12" ? 12 : 0;
  if (!byteDelta && bits == 0) throw py::value_error("no packing " + packing);
  if (rows == 0) throw py::value_error("columns of no sample");
  std::uint64_t columns = 0;
  if (bits != 0) {
    const std::uint64_t columnBytes = PackedColumnBytes(rows, bits);
    columns = (length + columnBytes - 1) / columnBytes;
    const bool lastFillMissing = bits == 8 && rows % 2 != 0 && columns > 0 && length == columnBytes * columns - 1;
    if (length != columnBytes * columns && !lastFillMissing) {
      throw py::value_error(std::to_string(length) + " bytes are no whole columns of " + std::to_string(rows) +
                            " samples packed in " + std::to_string(bits) + " bits (" + std::to_string(columnBytes) +
                            " bytes each)");
    }
    if (samples && *samples != rows * columns) {
      throw py::value_error(std::to_string(length) + " bytes of packed columns hold " + std::to_string(rows * columns) +
                            " samples, not " + std::to_string(*samples));
    }
  } else {
    if (!samples || *samples % rows != 0) throw py::value_error("a byte-delta block decodes to whole columns");
    // No code gives more than two samples a byte.
    if (*samples / 2 > length) {
      throw py::value_error(std::to_string(length) + " bytes of byte-delta code cannot hold " +
                            std::to_string(*samples) + " samples");
    }
    columns = *samples / rows;
  }
  if (columns == 0) return py::array(py::dtype(dtype), {static_cast<py::ssize_t>(rows), py::ssize_t{0}});
  DataMemory memory(AllocateDataMemory(rows * columns, ElementSize(kind), DataMemoryFill::kUninitialized));
  if (!memory) throw std::bad_alloc();
  const DataView view{memory.get(), rows, columns, kind};
  bool decoded = false;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    decoded = byteDelta ? DecodeByteDeltaBlock(bytes, length, view, StopCheckOf(watch))
                        : DecodePackedColumns(bits, bytes, length, view, StopCheckOf(watch));
  }
  if (watch.raised) RaiseInterrupt(watch);
  // Packed bytes of the right length always decode: only a byte-delta code can fail.
  if (!decoded) {
    throw py::value_error("these " + std::to_string(length) + " bytes are no byte-delta block of " +
                          std::to_string(rows * columns) + " samples: its code ends before them or after");
  }
  return FortranArray(memory, view);
}

void Close(OpenedFileHandle& handle) {
  py::gil_scoped_release unlocked;
  const std::unique_lock closing(handle.lock);
  CloseFile(handle.opened);
  handle.closed = true;
}

// Without the interpreter lock while it waits for the file's own: a read
// that holds the file may ask for the interpreter (its stop check).
bool IsClosed(OpenedFileHandle& handle) {
  py::gil_scoped_release unlocked;
  const std::shared_lock reading(handle.lock);
  return handle.closed;
}

}  // namespace

void DefineOpenedFiles(py::module_& module) {
  py::class_<OpenedFileHandle>(module, "OpenedFile",
                               "An open file whose columns are read when asked for; made by open and reopen.")
      .def("read_columns", &ReadColumnsOf, py::arg("first"), py::arg("count"),
           "read_columns(first, count) -> (0, array of M x count in Fortran order), (code, message, 0), or "
           "(-1, message, 0) when the file changed. Runs without the interpreter lock.")
      .def("check_columns", &CheckColumnsOf, py::arg("first"), py::arg("count"),
           "check_columns(first, count) -> (0,) when the file holds what those columns need, else "
           "(code, message, 0).")
      .def("layout", &LayoutOf, py::arg("first_column") = py::none(),
           "layout(first_column=None) -> bytes: what the open learned, with the checkpoints made since; with "
           "first_column, only what reads from that column on need (made first, for a deflate stream).")
      .def("data_block", &DataBlockOf,
           "data_block() -> (packing, offset of column 0, bytes of a column, first byte of the block, first byte "
           "after it): where the data block lies in the file, as the open learned it; raw and packed blocks "
           "only have column offsets (else 0, 0).")
      .def("image_grid", &ImageGridOf,
           "image_grid() -> (planes, slices, frames): how the header lays out the images, planes fastest.")
      .def("close", &Close, "Closes the file once the reads that run have ended.")
      .def_property_readonly("closed", &IsClosed);
  module.def("open", &Open, py::arg("path"),
             "open(path) -> (0, OpenedFile, the 31 field values with None for Data, (rows, columns, dtype name, "
             "image columns, images, raw, data offset, lead bytes), the layout as bytes) or (code, message, errno).");
  module.def("decode_samples", &DecodeSamples, py::arg("packing"), py::arg("data"), py::arg("rows"), py::arg("samples"),
             py::arg("dtype"),
             "decode_samples(packing, data, rows, samples, dtype) -> array of rows x columns in Fortran order: the "
             "packed columns that data holds ('packed8', 'packed12'; samples None or their count), or the samples "
             "of a whole byte-delta block ('byte-delta'), decoded from bytes in memory; ValueError for bytes that "
             "are not those.");
  module.def("reopen", &Reopen, py::arg("path"), py::arg("layout"),
             "reopen(path, layout) -> (0, OpenedFile, geometry); (-1, message, 0) when the file changed since the "
             "open that learned the layout; (1, message, errno) when it cannot be opened.");
}

}  // namespace vexload::python
