// An opened file for Python: the library's OpenedFile behind a handle whose
// reads run without the interpreter lock. Reads of one handle may run on
// several threads at once; closing waits for them, and a read after the close
// is refused, so no read ever uses a closed file.
#include "host/python/opened_file_binding.h"

#include <pybind11/stl.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "host/python/values.h"
#include "load/layout_record.h"
#include "load/opened_file.h"

namespace vexload::python {

namespace {

struct OpenedFileHandle {
  OpenedFile opened;
  std::shared_mutex lock;  // shared by reads, taken alone by the close
  bool closed = false;
};

// (rows, columns, NumPy type name, columns of one image, images, whether the
// data block is raw samples, where the data block starts): what the package
// needs to shape reads and to map raw data.
py::tuple Geometry(const FileLayout& layout) {
  const DataBlockPlan& plan = layout.plan;
  return py::make_tuple(plan.rows, plan.columns, NumpyTypeOf(plan.kind), layout.imageColumns, layout.imageCount,
                        plan.packing == Packing::kRaw, kHeaderSize);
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
  if (outcome == ReopenOutcome::kChanged) {
    return py::make_tuple(-1, "the file changed since it was opened: its size or header is not what the open saw", 0);
  }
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
// count), or (code, message, 0). No memory is asked for before the file is
// known to hold what those columns need.
py::tuple ReadColumnsOf(OpenedFileHandle& handle, std::uint64_t first, std::uint64_t count) {
  const DataBlockPlan& plan = handle.opened.layout.plan;
  if (first > plan.columns || count > plan.columns - first) throw py::index_error("columns beyond the data");
  DataMemory memory;
  DataView view{nullptr, plan.rows, count, plan.kind};
  ErrorCode code = ErrorCode::kSuccess;
  bool closed = false;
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
    }
  }
  if (closed) throw py::value_error("read of a closed vexload file");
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
           "read_columns(first, count) -> (0, array of M x count in Fortran order) or (code, message, 0). "
           "Runs without the interpreter lock.")
      .def("check_columns", &CheckColumnsOf, py::arg("first"), py::arg("count"),
           "check_columns(first, count) -> (0,) when the file holds what those columns need, else "
           "(code, message, 0).")
      .def("layout", &LayoutOf, py::arg("first_column") = py::none(),
           "layout(first_column=None) -> bytes: what the open learned, with the checkpoints made since; with "
           "first_column, only what reads from that column on need (made first, for a deflate stream).")
      .def("close", &Close, "Closes the file once the reads that run have ended.")
      .def_property_readonly("closed", &IsClosed);
  module.def("open", &Open, py::arg("path"),
             "open(path) -> (0, OpenedFile, the 31 field values with None for Data, (rows, columns, dtype name, "
             "image columns, images, raw, data offset), the layout as bytes) or (code, message, errno).");
  module.def("reopen", &Reopen, py::arg("path"), py::arg("layout"),
             "reopen(path, layout) -> (0, OpenedFile, geometry); (-1, message, 0) when the file's size or header "
             "changed since the open that learned the layout; (1, message, errno) when it cannot be opened.");
}

}  // namespace vexload::python
