// A file that Python code reads (a URL through fsspec, a binary file object),
// as the library's CallerFile: the package's reader (vexload._sources) has
// read_at(offset, count), which returns exactly those bytes or raises, its
// size and its name, the file's Source. The library asks it on the calling
// thread, without the interpreter lock, which the read takes. What the reader
// raised stays with the reader (its fault) for the package to chain; here it
// is only an outcome: a KeyboardInterrupt (or any exception that is not an
// Exception) a stop, FileChangedError a changed file, anything else a failed
// read.
#pragma once

#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/python/values.h"
#include "vexload/vexload.h"

namespace vexload::python {

struct PythonReader {
  py::object reader;
  py::object changedClass;  // FileChangedError
  std::string name;
  CallerFile file;
};

inline std::size_t ReadThroughPython(void* context, std::uint64_t offset, void* destination, std::size_t count,
                                     Outcome& outcome) {
  auto& reader = *static_cast<PythonReader*>(context);
  py::gil_scoped_acquire locked;
  try {
    const py::object answer = reader.reader.attr("read_at")(offset, count);
    Py_buffer view;
    if (PyObject_GetBuffer(answer.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    const bool exact = view.len >= 0 && static_cast<std::size_t>(view.len) == count;
    if (exact) std::memcpy(destination, view.buf, count);
    PyBuffer_Release(&view);
    if (!exact) {
      outcome = Outcome(ErrorCode::kInvalidData, EIO);
      return 0;
    }
    return count;
  } catch (const py::error_already_set& raised) {
    if (!raised.matches(PyExc_Exception)) {
      outcome = Outcome(ErrorCode::kStopped);
    } else if (reader.changedClass && raised.matches(reader.changedClass)) {
      outcome = Outcome(ErrorCode::kFileChanged);
    } else {
      outcome = Outcome(ErrorCode::kInvalidData, EIO);
    }
    return 0;
  }
}

inline bool IsPythonReader(const py::handle& source) { return py::hasattr(source, "read_at"); }

// The reader as a CallerFile; the interpreter lock is held.
inline std::unique_ptr<PythonReader> ReaderOf(const py::handle& source) {
  auto reader = std::make_unique<PythonReader>();
  reader->reader = py::reinterpret_borrow<py::object>(source);
  const py::object registered = py::getattr(py::module_::import("vexload._vexload"), "_error_classes", py::none());
  if (!registered.is_none()) reader->changedClass = registered["changed"];
  reader->name = py::str(source.attr("name"));
  reader->file.read = ReadThroughPython;
  reader->file.context = reader.get();
  reader->file.size = source.attr("size").cast<std::uint64_t>();
  reader->file.name = reader->name.c_str();
  return reader;
}

// What a call was given, a reader of the package's or a path: the reader
// (none for a path) or the path's bytes; given is the Source it names.
inline std::unique_ptr<PythonReader> ReaderOrPath(const py::handle& source, std::string& pathBytes, py::object& given) {
  if (!IsPythonReader(source)) {
    pathBytes = PathBytes(source, given);
    return nullptr;
  }
  std::unique_ptr<PythonReader> reader = ReaderOf(source);
  given = py::str(reader->name);
  return reader;
}

}  // namespace vexload::python
