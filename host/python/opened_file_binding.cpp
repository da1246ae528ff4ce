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
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>

#include "host/python/caller_file.h"
#include "host/python/values.h"
#include "vexload/vexload.h"

namespace vexload::python {

namespace {

struct OpenedFileHandle {
  std::unique_ptr<PythonReader> reader;  // the file Python code reads; none for a path
  OpenedFile opened;
  std::shared_mutex lock;  // shared by reads, taken alone by the close
  bool closed = false;
  py::object path;  // as given, for the exceptions of failed reads
};

// (rows, columns, NumPy type name, columns of one image, images, whether the
// data block is raw samples, where the data block starts, lead bytes): what
// the package needs to shape reads, to plan them and to map raw data.
py::tuple Geometry(const OpenedFile& opened) {
  const ImageGeometry geometry = GeometryOf(opened);
  return py::make_tuple(geometry.rows, geometry.columns, NumpyTypeOf(geometry.kind), geometry.imageColumns,
                        geometry.imageCount, geometry.raw, geometry.dataOffset, geometry.leadBytes);
}

// (handle, the 30 field values but Data): the geometry and the layout are
// the handle's to give when asked. path: a path, or a reader of the
// package's (see caller_file.h).
py::tuple Open(const py::handle& path) {
  py::object given;
  auto handle = std::make_unique<OpenedFileHandle>();
  std::string pathBytes;
  handle->reader = ReaderOrPath(path, pathBytes, given);
  handle->path = given;
  Outcome outcome;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    outcome = handle->reader ? OpenFile(handle->reader->file, handle->opened, ContextOf(watch))
                             : OpenFile(pathBytes.c_str(), handle->opened, ContextOf(watch));
  }
  if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (!outcome.Succeeded()) Fail(outcome, given);
  const py::tuple fields(FieldValues(DescriptionOf(handle->opened), given, py::object()));
  return py::make_tuple(py::cast(std::move(handle)), fields);
}

// Opens the file again by what an earlier open learned: the handle;
// FileChangedError when the file is no longer the one that open saw.
py::object Reopen(const py::handle& path, const py::bytes& learnedBytes) {
  py::object given;
  auto handle = std::make_unique<OpenedFileHandle>();
  std::string pathBytes;
  handle->reader = ReaderOrPath(path, pathBytes, given);
  const std::string learned = learnedBytes;
  handle->path = given;
  Outcome outcome;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    outcome = handle->reader ? ReopenFile(handle->reader->file, learned, handle->opened, ContextOf(watch))
                             : ReopenFile(pathBytes.c_str(), learned, handle->opened, ContextOf(watch));
  }
  if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (outcome.code == ErrorCode::kMisuse) throw py::value_error("these bytes are not what an open of a file learned");
  if (!outcome.Succeeded()) Fail(outcome, given);
  return py::cast(std::move(handle));
}

// The checkpoints of a deflate stream that a read from column first needs,
// made with the file to this thread alone, since making them changes the
// layout that reads on other threads use.
Outcome MakeCheckpointsAlone(OpenedFileHandle& handle, std::uint64_t first, const ReadContext& context) {
  {
    const std::shared_lock reading(handle.lock);
    if (handle.closed || !NeedsCheckpoints(handle.opened, first)) return Outcome();
  }
  const std::unique_lock making(handle.lock);
  return handle.closed ? Outcome() : MakeCheckpoints(handle.opened, context);
}

// What the open learned, with the checkpoints made since; with first, only
// what a read from column first on needs (one checkpoint).
py::bytes LayoutOf(OpenedFileHandle& handle, std::optional<std::uint64_t> first) {
  std::string bytes;
  InterruptWatch watch;
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    if (first) outcome = MakeCheckpointsAlone(handle, *first, ContextOf(watch));
    const std::shared_lock reading(handle.lock);
    bytes = first ? EncodeLayoutForColumns(handle.opened, *first) : EncodeLayout(handle.opened);
  }
  if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
  return py::bytes(bytes);
}

void CheckRange(const OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  const std::uint64_t columns = GeometryOf(handle.opened).columns;
  if (first > columns || count > columns - first) throw py::index_error("columns beyond the data");
}

// The array of rows x count in Fortran order of a read of count columns that
// lie within columns [first, first + spanned); FileChangedError when the file
// is found changed after the read, whatever it gave. No memory is asked for
// before the file is known to hold what the span needs.
template <typename Read>
py::array ReadInto(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t spanned, std::uint64_t count,
                   Read&& read) {
  const ImageGeometry geometry = GeometryOf(handle.opened);
  DataMemory memory;
  DataView view{nullptr, geometry.rows, count, geometry.kind};
  Outcome outcome;
  bool closed = false;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    const ReadContext context = ContextOf(watch);
    outcome = MakeCheckpointsAlone(handle, first, context);
    const std::shared_lock reading(handle.lock);
    closed = handle.closed;
    if (!closed && outcome.Succeeded()) outcome = CheckColumns(handle.opened, first, spanned);
    if (!closed && outcome.Succeeded()) {
      // The read writes every element.
      memory.reset(AllocateDataMemory(ElementCount(view), ElementSize(view.kind), DataMemoryFill::kUninitialized));
      view.elements = memory.get();
      outcome = memory ? read(view, context) : Outcome(ErrorCode::kUnknownError);
      if (outcome.code != ErrorCode::kStopped && !IsUnchanged(handle.opened, first)) {
        outcome = Outcome(ErrorCode::kFileChanged);
      }
    }
  }
  if (closed) throw py::value_error("read of a closed vexload file");
  if (!outcome.Succeeded()) {
    memory.reset();
    if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
    Fail(outcome, handle.path);
  }
  return FortranArray(memory, view);
}

py::array ReadColumnsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  CheckRange(handle, first, count);
  return ReadInto(handle, first, count, count, [&handle, first](const DataView& view, const ReadContext& context) {
    return ReadColumns(handle.opened, first, view, context);
  });
}

// Rows [first_row, last_row) of images [first, last), image after image.
py::array ReadImageRowsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t last, std::uint64_t firstRow,
                          std::uint64_t lastRow) {
  const ImageGeometry geometry = GeometryOf(handle.opened);
  const std::uint64_t rows = geometry.imageColumns;
  if (first >= last || last > geometry.imageCount || firstRow >= lastRow || lastRow > rows) {
    throw py::index_error("rows beyond the images");
  }
  const std::uint64_t start = first * rows + firstRow;
  const std::uint64_t spanned = (last - 1 - first) * rows + (lastRow - firstRow);
  return ReadInto(handle, start, spanned, (last - first) * (lastRow - firstRow),
                  [&](const DataView& view, const ReadContext& context) {
                    return ReadImageRows(handle.opened, first, last, firstRow, lastRow, view, context);
                  });
}

// Whether the file holds what columns [first, first + count) need: the check
// of a read, without the read; a failure raises as the read would.
void CheckColumnsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  CheckRange(handle, first, count);
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    const std::shared_lock reading(handle.lock);
    outcome = CheckColumns(handle.opened, first, count);
  }
  if (!outcome.Succeeded()) Fail(outcome, handle.path);
}

// Where the data block's bytes lie, as the open learned them, for an index of
// the file's chunks that other programs read in place: (packing, where column
// 0 starts, the bytes of one column, where the block starts, where it ends);
// see DataBlockPlace.
py::tuple DataBlockOf(OpenedFileHandle& handle) {
  const DataBlockPlace place = PlaceOf(handle.opened);
  return py::make_tuple(place.packing, place.firstColumn, place.columnBytes, place.start, place.end);
}

// (planes, slices, frames): how the header lays out the images, planes
// varying fastest, then slices, then frames (see ImageGeometry).
py::tuple ImageGridOf(OpenedFileHandle& handle) {
  const ImageGeometry geometry = GeometryOf(handle.opened);
  return py::make_tuple(geometry.planes, geometry.slices, geometry.frames);
}

ElementKind KindOfNumpyName(const std::string& name) {
  const auto found = std::find(kNumpyTypeNames.begin(), kNumpyTypeNames.end(), name);
  if (found == kNumpyTypeNames.end()) throw py::value_error("no element kind " + name);
  return static_cast<ElementKind>(found - kNumpyTypeNames.begin());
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
  if (rows > UINT32_MAX || columns > UINT32_MAX) throw py::value_error("more columns or rows than a file holds");
  DataMemory memory(AllocateDataMemory(rows * columns, ElementSize(kind), DataMemoryFill::kUninitialized));
  if (!memory) throw std::bad_alloc();
  const DataView view{memory.get(), rows, columns, kind};
  Outcome outcome;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    outcome = DecodeHeldSamples(packing.c_str(), bytes, length, view, ContextOf(watch));
  }
  if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (outcome.code == ErrorCode::kUnknownError) throw std::bad_alloc();
  // Packed bytes of the right length always decode: only a byte-delta code can fail.
  if (!outcome.Succeeded()) {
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
           "read_columns(first, count) -> array of M x count in Fortran order; a failure raises the package's "
           "error of its code. FileChangedError when the file changed. Runs without the interpreter lock.")
      .def("read_image_rows", &ReadImageRowsOf, py::arg("first"), py::arg("last"), py::arg("first_row"),
           py::arg("last_row"),
           "read_image_rows(first, last, first_row, last_row) -> array of M x (last - first) x (last_row - "
           "first_row) in Fortran order: rows [first_row, last_row) of images [first, last), reading only those "
           "rows of raw and packed files. Errors as read_columns.")
      .def("check_columns", &CheckColumnsOf, py::arg("first"), py::arg("count"),
           "check_columns(first, count): raises the error a read of those columns would raise for the file's "
           "bytes, reading nothing.")
      .def("layout", &LayoutOf, py::arg("first_column") = py::none(),
           "layout(first_column=None) -> bytes: what the open learned, with the checkpoints made since; with "
           "first_column, only what reads from that column on need (made first, for a deflate stream).")
      .def("data_block", &DataBlockOf,
           "data_block() -> (packing, offset of column 0, bytes of a column, first byte of the block, first byte "
           "after it): where the data block lies in the file, as the open learned it; raw and packed blocks "
           "only have column offsets (else 0, 0).")
      .def(
          "geometry", [](const OpenedFileHandle& handle) { return Geometry(handle.opened); },
          "geometry() -> (rows, columns, dtype name, image columns, images, raw, data offset, lead bytes), "
          "also after the close.")
      .def("image_grid", &ImageGridOf,
           "image_grid() -> (planes, slices, frames): how the header lays out the images, planes fastest.")
      .def("close", &Close, "Closes the file once the reads that run have ended.")
      .def_property_readonly("closed", &IsClosed);
  module.def("open", &Open, py::arg("path"),
             "open(path) -> (OpenedFile, the 30 field values but Data); a failure raises as load does.");
  module.def("decode_samples", &DecodeSamples, py::arg("packing"), py::arg("data"), py::arg("rows"), py::arg("samples"),
             py::arg("dtype"),
             "decode_samples(packing, data, rows, samples, dtype) -> array of rows x columns in Fortran order: the "
             "packed columns that data holds ('packed8', 'packed12'; samples None or their count), or the samples "
             "of a whole byte-delta block ('byte-delta'), decoded from bytes in memory; ValueError for bytes that "
             "are not those.");
  module.def("reopen", &Reopen, py::arg("path"), py::arg("layout"),
             "reopen(path, layout) -> OpenedFile; FileChangedError when the file changed since the open that "
             "learned the layout; a file that does not open raises as load does.");
}

}  // namespace vexload::python
