// What the oct-files of vexload, vexfinfo and vexread share: the one skeleton
// of their calls, data arrays made in Octave's own values, the field values,
// the path argument, what a call reads with, and the error of a failed call,
// raised as Octave raises a MEX file's.
#pragma once

#include <octave/oct.h>
#include <octave/parse.h>
#include <octave/quit.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "vexload/vexload.h"

namespace vexload::octave_host {

template <typename Element>
struct OctaveArrayOf;
template <>
struct OctaveArrayOf<double> {
  using type = NDArray;
};
template <>
struct OctaveArrayOf<float> {
  using type = FloatNDArray;
};
template <>
struct OctaveArrayOf<std::uint8_t> {
  using type = uint8NDArray;
};
template <>
struct OctaveArrayOf<std::uint16_t> {
  using type = uint16NDArray;
};

// The data array of one call while it is filled. It becomes an Octave value
// only when the call succeeded: a value may narrow a 1x1 array into a scalar
// of its own, leaving the memory being filled behind.
using DataArray = std::variant<std::monostate, NDArray, FloatNDArray, uint8NDArray, uint16NDArray>;

// An Octave array of rows x columns over memory that Octave will free, taken
// without the zeros that Octave's own constructor writes: the caller writes
// every element (a load writes only the zeros that the data block leaves,
// once it has succeeded, ArrayElements::kUninitialized). Sample is the library's element type;
// Octave's integer arrays hold octave_uint8 and octave_uint16 of the same size.
template <typename Sample>
void* MakeUninitializedArray(DataArray& data, std::uint64_t rows, std::uint64_t columns) {
  using Array = typename OctaveArrayOf<Sample>::type;
  using Element = typename Array::element_type;
  static_assert(sizeof(Element) == sizeof(Sample));
  std::allocator<Element> allocator;  // the allocator Octave frees the array with
  // The sizes are those of an array the file's bytes can fill: the product fits.
  const std::size_t count = static_cast<std::size_t>(rows * columns);
  const dim_vector dimensions(static_cast<octave_idx_type>(rows), static_cast<octave_idx_type>(columns));
  Element* elements = allocator.allocate(count);
  try {
    data = Array(::Array<Element>(elements, dimensions));
  } catch (...) {
    allocator.deallocate(elements, count);
    throw;
  }
  return elements;
}

inline DataView MakeView(DataArray& data, std::uint64_t rows, std::uint64_t columns, ElementKind kind) {
  void* elements = WithElementType(kind, [&](auto* type) {
    return MakeUninitializedArray<std::remove_pointer_t<decltype(type)>>(data, rows, columns);
  });
  return DataView{elements, rows, columns, kind};
}

inline octave_value ValueOf(const DataArray& data) {
  return std::visit(
      [](const auto& array) {
        if constexpr (std::is_same_v<std::decay_t<decltype(array)>, std::monostate>) {
          return octave_value();
        } else {
          return octave_value(array);
        }
      },
      data);
}

inline octave_value ValueOf(const FieldValue& value) {
  switch (value.kind) {
    case FieldKind::kNumber: return octave_value(value.number);
    case FieldKind::kScale: {
      ColumnVector pair(2);
      pair(0) = value.number;
      pair(1) = value.offset;
      return octave_value(pair);
    }
    case FieldKind::kText:
    case FieldKind::kSource: return octave_value(value.text);
    case FieldKind::kData: break;
  }
  return octave_value();
}

// The path as the MEX files see it: every character, column after column.
inline std::string PathArgument(const octave_value& argument) {
  const charNDArray characters = argument.char_array_value();
  return std::string(characters.data(), static_cast<std::size_t>(characters.numel()));
}

// Octave's signal handler counts a Ctrl-C here; it stays above 0 until
// Octave raises the interrupt.
inline bool OctaveInterruptPending(void*) {
  return *static_cast<volatile std::sig_atomic_t*>(&octave_interrupt_state) > 0;
}

// What a call reads with: Octave's interrupt as its stop check, and the
// threads the environment variable VEXLOAD_THREADS names, read at each call
// (else the library's default).
inline ReadContext OctaveContext() {
  ReadContext context;
  context.stop = StopCheck{OctaveInterruptPending, nullptr};
  context.threads = ThreadCountOfText(std::getenv("VEXLOAD_THREADS"));
  return context;
}

// Raises the error of a failed call as Octave raises a MEX file's, with the
// function's name before the message, or, for a call that Ctrl-C stopped,
// Octave's own interrupt; does not return.
[[noreturn]] inline void RaiseLoadError(const char* function, ErrorCode code) {
  if (code == ErrorCode::kStopped) {
    octave_quit();
    throw octave::interrupt_exception();
  }
  const ErrorMessageText message = ErrorMessage(code);
  error_with_id(ErrorIdentifier(code), "%s: %s", function, message.text);
}

// What tells the three functions apart in their calls, as in the MEX files.
struct OctFunctionShape {
  const char* name;  // "help <name>" for a call without arguments
  int mostOutputs;
  const char* tooManyOutputsIdentifier;
  const char* tooManyOutputsMessage;
  // The error of a file name that is not text; null: vexload's printed text.
  const char* notTextIdentifier;
};

// The one skeleton of the calls: the checks of the outputs asked for and of
// the file name, the help of a call without arguments, then work(path,
// outputs), which fills the outputs and releases everything of a failed call
// before it returns its outcome, raised here as the function's error.
template <typename Work>
octave_value_list RunOctCall(const OctFunctionShape& shape, const octave_value_list& args, int nargout, Work&& work) {
  // Nothing would receive a further output, so no file is read for it.
  if (nargout > shape.mostOutputs) {
    error_with_id(shape.tooManyOutputsIdentifier, "%s: %s", shape.name, shape.tooManyOutputsMessage);
  }
  if (args.length() < 1) {
    octave::feval("help", octave_value(shape.name), 0);
    return octave_value_list();
  }
  if (!args(0).is_string()) {
    if (shape.notTextIdentifier != nullptr)
      error_with_id(shape.notTextIdentifier, "%s: %s", shape.name, kNotTextMessage);
    // "filr" is the library's own text, kept as callers know it.
    octave_stdout << "Argument has to be a filr name!\n";
    return octave_value_list();
  }
  octave_value_list outputs;
  Outcome outcome;
  {
    const std::string path = PathArgument(args(0));
    outcome = work(path, outputs);
  }
  if (!outcome.Succeeded()) RaiseLoadError(shape.name, outcome.code);
  return outputs;
}

}  // namespace vexload::octave_host
