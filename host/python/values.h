// What the module's loads and opened files share: the path as open() takes
// it, what a call reads with, the data memory handed to NumPy, the field
// values as Python objects, Ctrl-C while the interpreter lock is released,
// and a failed call raised as the package's exception of its outcome.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "vexload/vexload.h"

namespace vexload::python {

namespace py = pybind11;

using DataMemory = OwnedDataMemory;

// Ctrl-C during a load that runs without the interpreter lock. Python's own
// handler only notes the signal, and its handlers run when the interpreter
// runs, so the load asks for them: at most once per interval, it takes the
// lock and runs them (PyErr_CheckSignals; they run only on the main thread).
// The exception that a handler raised (KeyboardInterrupt for Ctrl-C) stops
// the load, and is raised once everything of the load is released.
inline constexpr std::chrono::milliseconds kSignalCheckInterval{50};

struct InterruptWatch {
  std::chrono::steady_clock::time_point nextCheck = std::chrono::steady_clock::now() + kSignalCheckInterval;
  std::optional<py::error_already_set> raised;
};

inline bool SignalHandlerRaised(void* context) {
  auto& watch = *static_cast<InterruptWatch*>(context);
  if (watch.raised) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < watch.nextCheck) return false;
  watch.nextCheck = now + kSignalCheckInterval;
  py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() != 0) watch.raised.emplace();
  return watch.raised.has_value();
}

// The module's settings of every call: the thread count that set_threads
// chose (0: VEXLOAD_THREADS, read at each call, else the library's default),
// and the parallel read sizes that tests choose (0: the library's).
inline std::atomic<unsigned> chosenThreads{0};
inline std::atomic<std::uint64_t> chosenParallelMinimumBytes{0};
inline std::atomic<std::uint64_t> chosenPieceBytes{0};

inline unsigned CallThreads() {
  const unsigned chosen = chosenThreads.load(std::memory_order_relaxed);
  return chosen != 0 ? chosen : ThreadCountOfText(std::getenv("VEXLOAD_THREADS"));
}

// What a call reads with: the watch's signal check as its stop check.
inline ReadContext ContextOf(InterruptWatch& watch) {
  ReadContext context;
  context.stop = StopCheck{SignalHandlerRaised, &watch};
  context.threads = CallThreads();
  context.parallelMinimumBytes = chosenParallelMinimumBytes.load(std::memory_order_relaxed);
  context.pieceBytes = chosenPieceBytes.load(std::memory_order_relaxed);
  return context;
}

// Raises what stopped the load; the lock is held again.
[[noreturn]] inline void RaiseInterrupt(InterruptWatch& watch) {
  if (!watch.raised) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  throw py::error_already_set(*watch.raised);
}

// The path's bytes, as open() takes them: str, bytes or os.PathLike; any
// other argument raises TypeError. given is the path as str or bytes.
inline std::string PathBytes(const py::handle& path, py::object& given) {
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
inline constexpr std::array<const char*, 4> kNumpyTypeNames = {"float64", "float32", "uint8", "uint16"};
inline const char* NumpyTypeOf(ElementKind kind) { return kNumpyTypeNames[static_cast<std::size_t>(kind)]; }

// M rows and N columns, column after column: the layout of the host arrays
// of MATLAB and Octave, and NumPy's Fortran order. NumPy frees the memory
// with the array.
inline py::array FortranArray(DataMemory& memory, const DataView& view) {
  const auto elementSize = static_cast<py::ssize_t>(ElementSize(view.kind));
  void* elements = memory.get();
  py::capsule owner(elements, [](void* data) { FreeDataMemory(data); });
  memory.release();
  return py::array(py::dtype(NumpyTypeOf(view.kind)),
                   {static_cast<py::ssize_t>(view.rows), static_cast<py::ssize_t>(view.columns)},
                   {elementSize, elementSize * static_cast<py::ssize_t>(view.rows)}, elements, owner);
}

// Every byte one code point: nothing is lost, whatever the file's encoding.
inline py::str Latin1Text(const char* text) {
  PyObject* decoded = PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(std::strlen(text)), nullptr);
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// The numbers of a header are whole; they are ints, so that they can size
// arrays and index them.
inline py::object Number(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return py::int_(static_cast<long long>(value));
  }
  return py::float_(value);
}

// The path as the caller gave it, as a str: bytes are decoded as the file
// system decodes them.
inline py::object SourceText(const py::object& givenPath) {
  if (py::isinstance<py::str>(givenPath)) return givenPath;
  PyObject* decoded =
      PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(givenPath.ptr()), PyBytes_GET_SIZE(givenPath.ptr()));
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(decoded);
}

// The 31 field values in order, data in the field Data (a null data: the 30
// without Data). Source is the path as the caller gave it, as a str; the
// other texts are the file's bytes.
inline py::list FieldValues(const FileDescription& description, const py::object& givenPath, const py::object& data) {
  py::list fields;
  ForEachField(description, [&](const char*, const FieldValue& value) {
    switch (value.kind) {
      case FieldKind::kData:
        if (data) fields.append(data);
        break;
      case FieldKind::kNumber: fields.append(Number(value.number)); break;
      case FieldKind::kScale: fields.append(py::make_tuple(value.number, value.offset)); break;
      case FieldKind::kText: fields.append(Latin1Text(value.text)); break;
      case FieldKind::kSource: fields.append(SourceText(givenPath)); break;
    }
  });
  return fields;
}

// A call that failed, thrown once the interpreter lock is held again and
// everything of the call is released: the translator that the module
// registers raises the package's exception of the outcome (the classes that
// vexload's __init__ registers with _register_errors), with the library's
// message; for a failed open also the errno, its text and the path given, as
// an OSError of open() has them.
struct FailedCall {
  Outcome outcome;
  py::object path;  // as given, str or bytes
};

[[noreturn]] inline void Fail(const Outcome& outcome, const py::object& path) { throw FailedCall{outcome, path}; }

}  // namespace vexload::python
