// An opened file for Python: the library's OpenedFile behind a handle whose
// reads run without the interpreter lock. Reads of one handle may run on
// several threads at once; closing waits for them, and a read after the close
// is refused, so no read ever uses a closed file.
#include "host/python/opened_file_binding.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "host/python/values.h"
#include "vexload/vexload.h"

namespace vexload::python {

namespace {

struct OpenedFileHandle {
  OpenedFile opened;
  std::shared_mutex lock;  // shared by reads, taken alone by the close
  bool closed = false;
  py::object path;  // as given, for the exceptions of failed reads
};

// (rows, columns, NumPy type name, columns of one image, images, whether the
// data block is raw samples, where the data block starts): what the package
// needs to shape reads and to map raw data.
py::tuple Geometry(const OpenedFile& opened) {
  const ImageGeometry geometry = GeometryOf(opened);
  return py::make_tuple(geometry.rows, geometry.columns, NumpyTypeOf(geometry.kind), geometry.imageColumns,
                        geometry.imageCount, geometry.raw, geometry.dataOffset);
}

// (handle, the 31 field values with None for Data, geometry, the layout as bytes).
py::tuple Open(const py::handle& path) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  auto handle = std::make_unique<OpenedFileHandle>();
  handle->path = given;
  Outcome outcome;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    outcome = OpenFile(pathBytes.c_str(), handle->opened, ContextOf(watch));
  }
  if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (!outcome.Succeeded()) Fail(outcome, given);
  py::list fields = FieldValues(DescriptionOf(handle->opened), given, py::none());
  py::tuple geometry = Geometry(handle->opened);
  py::bytes learned(EncodeLayout(handle->opened));
  return py::make_tuple(py::cast(std::move(handle)), fields, geometry, learned);
}

// Opens the file again by what an earlier open learned: the handle;
// FileChangedError when the file is no longer the one that open saw.
py::object Reopen(const py::handle& path, const py::bytes& learnedBytes) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  const std::string learned = learnedBytes;
  auto handle = std::make_unique<OpenedFileHandle>();
  handle->path = given;
  Outcome outcome;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    outcome = ReopenFile(pathBytes.c_str(), learned, handle->opened, ContextOf(watch));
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

// The array of rows x count in Fortran order of columns [first, first +
// count). No memory is asked for before the file is known to hold what those
// columns need.
py::array ReadColumnsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  CheckRange(handle, first, count);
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
    if (!closed && outcome.Succeeded()) outcome = CheckColumns(handle.opened, first, count);
    if (!closed && outcome.Succeeded()) {
      // The read writes every element.
      memory.reset(AllocateDataMemory(ElementCount(view), ElementSize(view.kind), DataMemoryFill::kUninitialized));
      view.elements = memory.get();
      outcome = memory ? ReadColumns(handle.opened, first, view, context) : Outcome(ErrorCode::kUnknownError);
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
           "error of its code. Runs without the interpreter lock.")
      .def("check_columns", &CheckColumnsOf, py::arg("first"), py::arg("count"),
           "check_columns(first, count): raises the error a read of those columns would raise for the file's "
           "bytes, reading nothing.")
      .def("layout", &LayoutOf, py::arg("first_column") = py::none(),
           "layout(first_column=None) -> bytes: what the open learned, with the checkpoints made since; with "
           "first_column, only what reads from that column on need (made first, for a deflate stream).")
      .def("close", &Close, "Closes the file once the reads that run have ended.")
      .def_property_readonly("closed", &IsClosed);
  module.def("open", &Open, py::arg("path"),
             "open(path) -> (OpenedFile, the 31 field values with None for Data, (rows, columns, dtype name, "
             "image columns, images, raw, data offset), the layout as bytes); a failure raises as load does.");
  module.def("reopen", &Reopen, py::arg("path"), py::arg("layout"),
             "reopen(path, layout) -> OpenedFile; FileChangedError when the file's size or header changed since "
             "the open that learned the layout; a file that does not open raises as load does.");
}

}  // namespace vexload::python
