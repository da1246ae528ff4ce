// The host for Python: the extension module vexload._vexload, over pybind11
// and NumPy. The package vexload (host/python/vexload) wraps it: the record,
// the exception classes, xarray and Dask.
//
// A load runs without the interpreter lock from the opened path to the filled
// array and description, touching no Python object but for the signal check
// (InterruptWatch); the Python objects are made after the lock is taken back.
// The data array is memory this host takes itself and hands to NumPy, which
// frees it with the array: no copy. A call that fails raises the package's
// exception of its outcome (FailedCall).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "host/python/caller_file.h"
#include "host/python/opened_file_binding.h"
#include "host/python/values.h"
#include "vexload/vexload.h"

namespace py = pybind11;

namespace vexload::python {

namespace {

// The one place this host takes the memory of a data array: elements of
// elementSize bytes, not zeroed, since the load writes every element. A count
// and size whose product does not fit in memory (a header may ask for 2^64
// bytes) are refused, not wrapped. The pages of a large array stay untouched
// until a reader writes them.
//
// It is placed and advised for huge pages to its end, as NumPy's own large
// arrays are.
DataMemory AllocateDataArray(std::uint64_t elements, std::size_t elementSize) {
  return DataMemory(AllocateDataMemory(elements, elementSize, DataMemoryFill::kUninitialized));
}

struct LoadOutcome {
  Outcome outcome;
  FileDescription description;
  DataMemory memory;
  DataView view;
};

// The whole load; runs without the interpreter lock.
void LoadWithoutInterpreter(const std::string& path, const PythonReader* reader, LoadOutcome& loaded,
                            InterruptWatch& watch) {
  const auto makeArray = [&loaded](const DataView& shape) -> std::optional<DataView> {
    loaded.memory = AllocateDataArray(ElementCount(shape), ElementSize(shape.kind));
    // Out of memory, as anywhere in the load: 5.
    if (!loaded.memory) throw std::bad_alloc();
    loaded.view = shape;
    loaded.view.elements = loaded.memory.get();
    return loaded.view;
  };
  if (reader == nullptr) {
    loaded.outcome = LoadFile(path.c_str(), makeArray, loaded.description, ContextOf(watch));
    return;
  }
  const MakeArray maker{[](void* make, const DataView& shape) -> std::optional<DataView> {
                          return (*static_cast<decltype(makeArray)*>(make))(shape);
                        },
                        const_cast<void*>(static_cast<const void*>(&makeArray))};
  loaded.outcome = LoadFile(reader->file, maker, loaded.description, ContextOf(watch));
}

// The 31 field values in order.
// path: a path, or a reader of the package's (see caller_file.h).
py::list Load(const py::handle& path) {
  py::object given;
  std::string pathBytes;
  const std::unique_ptr<PythonReader> reader = ReaderOrPath(path, pathBytes, given);
  LoadOutcome loaded;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    LoadWithoutInterpreter(pathBytes, reader.get(), loaded, watch);
  }
  if (!loaded.outcome.Succeeded()) {
    loaded.memory.reset();
    if (loaded.outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
    Fail(loaded.outcome, given);
  }
  py::array data = FortranArray(loaded.memory, loaded.view);
  return FieldValues(loaded.description, given, data);
}

// (rows, columns, NumPy type name) from the header alone, with the errors of
// a load: what a stack of files needs to know before any file is read.
py::tuple Plan(const py::handle& path) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  Outcome outcome;
  DataView shape;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    outcome = PlanFile(pathBytes.c_str(), shape, ContextOf(watch));
  }
  if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (!outcome.Succeeded()) Fail(outcome, given);
  return py::make_tuple(shape.rows, shape.columns, NumpyTypeOf(shape.kind));
}

// Whether the host gives memory for a data array of this many elements of
// this size; the memory is released at once. For the tests of its size check.
bool DataArrayFits(std::uint64_t elements, std::size_t elementSize) {
  return AllocateDataArray(elements, elementSize) != nullptr;
}

// The threads one large load may use; 0 returns to VEXLOAD_THREADS or the default.
void SetThreads(int count) {
  if (count < 0) throw py::value_error("the thread count is 0 (the default) or more");
  chosenThreads.store(static_cast<unsigned>(std::min(count, static_cast<int>(kMostLoadThreads))));
}

unsigned GetThreads() {
  const unsigned threads = CallThreads();
  return threads != 0 ? threads : DefaultLoadThreads();
}

void SetParallelReadSizes(std::uint64_t minimumArrayBytes, std::uint64_t pieceBytes) {
  chosenParallelMinimumBytes.store(minimumArrayBytes);
  chosenPieceBytes.store(pieceBytes);
}

// The module, which lives as long as the interpreter, for the translator of
// failed calls, which pybind11 takes as a plain function.
PyObject* theModule = nullptr;

// The exception of a failed call: the class that the package registered for
// its outcome, or ValueError for a request outside the file.
void RaiseFailedCall(const FailedCall& failed) {
  const py::handle module = theModule;
  const ErrorCode code = failed.outcome.code;
  const std::string message = ErrorMessage(code).text;
  if (code == ErrorCode::kMisuse) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return;
  }
  const py::object registered = py::getattr(module, "_error_classes", py::none());
  if (registered.is_none()) {
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
    return;
  }
  if (code == ErrorCode::kFileChanged) {
    const py::object error =
        registered["changed"](py::str("{}: {}; open it again").format(SourceText(failed.path), message));
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
    return;
  }
  const py::object errorClass = registered[py::int_(ErrorNumber(code))];
  py::object error;
  if (code == ErrorCode::kCannotOpenFile) {
    const int number = failed.outcome.systemError;
    error = registered["open_failed"](message, number, py::str(std::strerror(number)), failed.path);
  } else {
    error = errorClass(message);
  }
  PyErr_SetObject(errorClass.ptr(), error.ptr());
}

}  // namespace

}  // namespace vexload::python

PYBIND11_MODULE(_vexload, module) {
  namespace python = vexload::python;
  module.doc() = "The vexload library's loader; use the package vexload, which wraps it.";
  module.def("load", &python::Load, py::arg("path"),
             "load(path) -> the 31 field values in order; a failure raises the package's error of its code. "
             "Runs without the interpreter lock.");
  module.def("set_threads", &python::SetThreads, py::arg("count"),
             "set_threads(count): the threads one large load may use, the calling thread included; "
             "1 loads on the calling thread alone, 0 returns to VEXLOAD_THREADS or the default.");
  module.def("get_threads", &python::GetThreads, "get_threads() -> the threads one large load may use.");
  module.def("_set_parallel_read_sizes", &python::SetParallelReadSizes, py::arg("minimum_array_bytes"),
             py::arg("piece_bytes"),
             "For tests: the smallest data array read on several threads and the most bytes of array one "
             "piece covers; 0 returns to the defaults.");
  module.def(
      "_open_failed_message",
      [] { return std::string(vexload::ErrorMessage(vexload::ErrorCode::kCannotOpenFile).text); },
      "_open_failed_message() -> the library's message of a file that did not open, for a URL that does not.");
  module.def("plan", &python::Plan, py::arg("path"),
             "plan(path) -> (rows, columns, dtype name) from the header alone; a failure raises as load does.");
  module.def("_data_array_fits", &python::DataArrayFits, py::arg("elements"), py::arg("element_size"),
             "_data_array_fits(elements, element_size) -> whether the memory of such a data array can be had; "
             "for tests.");
  python::theModule = module.ptr();
  module.def(
      "_register_errors",
      [](const py::dict& byCode, const py::object& changed, const py::object& openFailed) {
        // A dictionary of the module's own: the package's stays as it is.
        py::dict registered;
        for (const auto& [code, errorClass] : byCode) registered[code] = errorClass;
        registered["changed"] = changed;
        registered["open_failed"] = openFailed;
        py::handle(python::theModule).attr("_error_classes") = registered;
      },
      py::arg("by_code"), py::arg("changed"), py::arg("open_failed"),
      "_register_errors(by_code, changed, open_failed): the package's exception classes, by error code 1 to 5, and "
      "that of a file changed since it was opened, which failed calls raise; open_failed(message, errno, strerror, "
      "path) makes the error of a file that did not open.");
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const python::FailedCall& failed) {
      python::RaiseFailedCall(failed);
    }
  });
  py::tuple names(vexload::kResultFieldNames.size());
  for (std::size_t i = 0; i < vexload::kResultFieldNames.size(); ++i) names[i] = py::str(vexload::kResultFieldNames[i]);
  module.attr("FIELD_NAMES") = names;
  module.attr("VERSION") = py::str(vexload::kVersionString);
  python::DefineOpenedFiles(module);
}
