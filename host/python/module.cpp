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
#include "host/python/opened_file_binding.h"
#include "host/python/values.h"
#include "load/load_file.h"
#include "readers/parallel_reader.h"
#include "result/version.h"

namespace py = pybind11;

namespace vexload::python {

namespace {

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

struct LoadOutcome {
  ErrorCode code = ErrorCode::kSuccess;
  int openErrorNumber = 0;  // the errno of a failed open (code 1)
  FileDescription description;
  DataMemory memory;
  DataView view;
};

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
  outcome.code =
      LoadFile(path.c_str(), makeView, outcome.description, {ArrayElements::kUninitialized}, StopCheckOf(watch));
  outcome.openErrorNumber = OpenErrorNumber(outcome.code);
}

py::array DataArray(LoadOutcome& outcome) { return FortranArray(outcome.memory, outcome.view); }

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
  py::array data = DataArray(outcome);
  return py::make_tuple(0, FieldValues(outcome.description, given, data));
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
  python::DefineOpenedFiles(module);
}
