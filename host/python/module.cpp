// The host for Python: the extension module vexload._vexload, over pybind11
// and NumPy. The package vexload (host/python/vexload) wraps it: the record,
// the exception classes, xarray and Dask.
//
// A load runs without the interpreter lock from the opened path to the filled
// array and description, touching no Python object but for the signal check
// (InterruptWatch); the Python objects are made after the lock is taken back.
// The data array is memory this host takes itself and hands to NumPy, which
// frees it with the array: no copy.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/data_memory.h"
#include "core/worker_pool.h"
#include "load/fields.h"
#include "load/load_file.h"
#include "readers/parallel_reader.h"
#include "result/error_messages.h"
#include "result/version.h"

namespace py = pybind11;

namespace vexload::python {

namespace {

using DataMemory = OwnedDataMemory;

// The one place this host takes the memory of a data array: elements of
// elementSize bytes, not zeroed, since the load writes every element, the
// zeros after a short data block included. A count and size whose product
// does not fit in memory (a header may ask for 2^64 bytes) are refused, not
// wrapped. The pages of a large array stay untouched until a reader writes
// them.
//
// It is placed and advised for huge pages to its end, as NumPy's own large
// arrays are.
DataMemory AllocateDataArray(std::uint64_t elements, std::size_t elementSize) {
  return DataMemory(AllocateDataMemory(elements, elementSize, DataMemoryFill::kUninitialized));
}

// Ctrl-C during a load that runs without the interpreter lock. Python's own
// handler only notes the signal, and its handlers run when the interpreter
// runs, so the load asks for them: at most once per interval, it takes the
// lock and runs them (PyErr_CheckSignals; they run only on the main thread).
// The exception that a handler raised (KeyboardInterrupt for Ctrl-C) stops
// the load, and is raised once everything of the load is released.
constexpr std::chrono::milliseconds kSignalCheckInterval{50};

struct InterruptWatch {
  std::chrono::steady_clock::time_point nextCheck = std::chrono::steady_clock::now() + kSignalCheckInterval;
  std::optional<py::error_already_set> raised;
};

bool SignalHandlerRaised(void* context) {
  auto& watch = *static_cast<InterruptWatch*>(context);
  if (watch.raised) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < watch.nextCheck) return false;
  watch.nextCheck = now + kSignalCheckInterval;
  py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() != 0) watch.raised.emplace();
  return watch.raised.has_value();
}

StopCheck StopCheckOf(InterruptWatch& watch) { return StopCheck{SignalHandlerRaised, &watch}; }

// Raises what stopped the load; the lock is held again.
[[noreturn]] void RaiseInterrupt(InterruptWatch& watch) {
  if (!watch.raised) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  throw py::error_already_set(*watch.raised);
}

struct LoadOutcome {
  ErrorCode code = ErrorCode::kSuccess;
  int openErrorNumber = 0;  // the errno of a failed open (code 1)
  FileDescription description;
  DataMemory memory;
  DataView view;
};

// The errno of an open that failed with code 1, for OpenFailedError: errno
// is cleared before the load, and the library returns right after the failed
// open. A folder opens but is refused without an errno: EISDIR, as Python's
// own open gives (on Windows the open itself fails, with EACCES).
int OpenErrorNumber(ErrorCode code) {
  if (code != ErrorCode::kCannotOpenFile) return 0;
  const int number = errno;
  return number != 0 ? number : EISDIR;
}

// The whole load; runs without the interpreter lock.
void LoadWithoutInterpreter(const std::string& path, LoadOutcome& outcome, InterruptWatch& watch) {
  const auto makeView = [&outcome](const DataBlockPlan& plan) -> std::optional<DataView> {
    const DataView view{nullptr, plan.rows, plan.columns, plan.kind};
    outcome.memory = AllocateDataArray(ElementCount(view), ElementSize(view.kind));
    // Out of memory, as anywhere in the load: ErrorCode 5.
    if (!outcome.memory) throw std::bad_alloc();
    outcome.view = view;
    outcome.view.elements = outcome.memory.get();
    return outcome.view;
  };
  errno = 0;
  outcome.code = LoadFile(path.c_str(), makeView, outcome.description, {ArrayElements::kUninitialized},
                          StopCheckOf(watch));
  outcome.openErrorNumber = OpenErrorNumber(outcome.code);
}

// The path's bytes, as open() takes them: str, bytes or os.PathLike; any
// other argument raises TypeError.
std::string PathBytes(const py::handle& path, py::object& given) {
  given = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!given) throw py::error_already_set();
  py::bytes bytes = py::isinstance<py::bytes>(given)
                        ? py::reinterpret_borrow<py::bytes>(given)
                        : py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(given.ptr()));
  if (!bytes) throw py::error_already_set();
  std::string text = bytes;
  if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
  return text;
}

// NumPy's names of the element kinds, in the order of ElementKind.
constexpr std::array<const char*, 4> kNumpyTypeNames = {"float64", "float32", "uint8", "uint16"};
const char* NumpyTypeOf(ElementKind kind) { return kNumpyTypeNames[static_cast<std::size_t>(kind)]; }

// M rows and N columns, column after column: the layout of the host arrays
// of MATLAB and Octave, and NumPy's Fortran order.
py::array DataArray(LoadOutcome& outcome) {
  const DataView& view = outcome.view;
  const auto elementSize = static_cast<py::ssize_t>(ElementSize(view.kind));
  void* elements = outcome.memory.get();
  py::capsule owner(elements, [](void* memory) { FreeDataMemory(memory); });
  outcome.memory.release();
  return py::array(py::dtype(NumpyTypeOf(view.kind)),
                   {static_cast<py::ssize_t>(view.rows), static_cast<py::ssize_t>(view.columns)},
                   {elementSize, elementSize * static_cast<py::ssize_t>(view.rows)}, elements, owner);
}

// Every byte one code point: nothing is lost, whatever the file's encoding.
py::str Latin1Text(const char* text) {
  PyObject* decoded = PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(std::strlen(text)), nullptr);
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// The numbers of a header are whole; they are ints, so that they can size
// arrays and index them.
py::object Number(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return py::int_(static_cast<long long>(value));
  }
  return py::float_(value);
}

// The path as the caller gave it, as a str: bytes are decoded as the file
// system decodes them.
py::object SourceText(const py::object& givenPath) {
  if (py::isinstance<py::str>(givenPath)) return givenPath;
  PyObject* decoded =
      PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(givenPath.ptr()), PyBytes_GET_SIZE(givenPath.ptr()));
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(decoded);
}

// Source is the path as the caller gave it, as a str; the other texts are
// the file's bytes.
py::list ResultFields(LoadOutcome& outcome, const py::object& givenPath) {
  py::list fields;
  ForEachField(outcome.description, [&](const char*, const FieldValue& value) {
    switch (value.kind) {
      case FieldKind::kData: fields.append(DataArray(outcome)); break;
      case FieldKind::kNumber: fields.append(Number(value.number)); break;
      case FieldKind::kScale: fields.append(py::make_tuple(value.number, value.offset)); break;
      case FieldKind::kText: fields.append(Latin1Text(value.text)); break;
      case FieldKind::kSource: fields.append(SourceText(givenPath)); break;
    }
  });
  return fields;
}

py::tuple Failure(ErrorCode code, int openErrorNumber) {
  return py::make_tuple(static_cast<int>(code), py::str(ErrorMessage(code).text), openErrorNumber);
}

// (0, the 31 field values in order), or (code, the two-line message, the
// errno of a failed open or 0).
py::tuple Load(const py::handle& path) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  LoadOutcome outcome;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    LoadWithoutInterpreter(pathBytes, outcome, watch);
  }
  if (outcome.code != ErrorCode::kSuccess) {
    outcome.memory.reset();
    if (outcome.code == ErrorCode::kStopped) RaiseInterrupt(watch);
    return Failure(outcome.code, outcome.openErrorNumber);
  }
  return py::make_tuple(0, ResultFields(outcome, given));
}

// (0, (rows, columns, NumPy type name)) from the header alone, or (code,
// message, errno) as load gives them: what a stack of files needs to know
// before any file is read.
py::tuple Plan(const py::handle& path) {
  py::object given;
  const std::string pathBytes = PathBytes(path, given);
  ErrorCode code = ErrorCode::kSuccess;
  int openErrorNumber = 0;
  DataBlockPlan plan;
  InterruptWatch watch;
  {
    py::gil_scoped_release unlocked;
    PlannedLoad load;
    errno = 0;
    load.stream.stop = StopCheckOf(watch);
    code = OpenAndPlan(pathBytes.c_str(), load);
    openErrorNumber = OpenErrorNumber(code);
    plan = load.plan;
  }
  if (code == ErrorCode::kStopped) RaiseInterrupt(watch);
  if (code != ErrorCode::kSuccess) return Failure(code, openErrorNumber);
  return py::make_tuple(0, py::make_tuple(plan.rows, plan.columns, NumpyTypeOf(plan.kind)));
}

// Whether the host gives memory for a data array of this many elements of
// this size; the memory is released at once. For the tests of its size check.
bool DataArrayFits(std::uint64_t elements, std::size_t elementSize) {
  return AllocateDataArray(elements, elementSize) != nullptr;
}

// The threads one large load may use; 0 returns to VEXLOAD_THREADS or the default.
void SetThreads(int count) {
  if (count < 0) throw py::value_error("the thread count is 0 (the default) or more");
  SetLoadThreads(static_cast<unsigned>(std::min(count, static_cast<int>(kMostLoadThreads))));
}

}  // namespace

}  // namespace vexload::python

PYBIND11_MODULE(_vexload, module) {
  namespace python = vexload::python;
  module.doc() = "The vexload library's loader; use the package vexload, which wraps it.";
  module.def("load", &python::Load, py::arg("path"),
             "load(path) -> (0, the 31 field values in order) or (error code, message, errno of a failed open). "
             "Runs without the interpreter lock.");
  module.def("set_threads", &python::SetThreads, py::arg("count"),
             "set_threads(count): the threads one large load may use, the calling thread included; "
             "1 loads on the calling thread alone, 0 returns to VEXLOAD_THREADS or the default.");
  module.def("get_threads", &vexload::LoadThreads, "get_threads() -> the threads one large load may use.");
  module.def("_set_parallel_read_sizes", &vexload::SetParallelReadSizes, py::arg("minimum_array_bytes"),
             py::arg("piece_bytes"),
             "For tests: the smallest data array read on several threads and the most bytes of array one "
             "piece covers; 0 returns to the defaults.");
  module.def("plan", &python::Plan, py::arg("path"),
             "plan(path) -> (0, (rows, columns, dtype name)) from the header alone, or (error code, message, errno).");
  module.def("_data_array_fits", &python::DataArrayFits, py::arg("elements"), py::arg("element_size"),
             "_data_array_fits(elements, element_size) -> whether the memory of such a data array can be had; "
             "for tests.");
  py::tuple names(vexload::kResultFieldNames.size());
  for (std::size_t i = 0; i < vexload::kResultFieldNames.size(); ++i) names[i] = py::str(vexload::kResultFieldNames[i]);
  module.attr("FIELD_NAMES") = names;
  module.attr("VERSION") = py::str(vexload::kVersionString);
}
