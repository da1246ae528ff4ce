// The host for GNU Octave's own kind of compiled function (an oct-file):
// s = vexload(filename) built directly in Octave's values. Octave copies
// every array that a MEX file returns into a value of its own; an array made
// here already is one, so the data array reaches the caller without a copy.
//
// It behaves as the MEX file does in Octave: the same 31 fields, classes and
// bytes, the same help (vexload.m beside it), the same printed text for an
// argument that is not text, and the same error identifiers and messages,
// with the "vexload: " that Octave puts before the message of a MEX error.
#include <octave/oct.h>
#include <octave/oct-map.h>
#include <octave/parse.h>
#include <octave/quit.h>

#include <csignal>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "load/fields.h"
#include "load/load_file.h"
#include "result/error_messages.h"
// kHelpText: the help of vexload.m, made at build time by write_help_header.m.
#include "vexload_help.h"

namespace {

using vexload::DataBlockPlan;
using vexload::DataView;
using vexload::ErrorCode;
using vexload::WithElementType;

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
// only when the load succeeded: a value may narrow a 1x1 array into a scalar
// of its own, leaving the memory being filled behind.
using DataArray = std::variant<std::monostate, NDArray, FloatNDArray, uint8NDArray, uint16NDArray>;

// An Octave array of the plan's shape and kind over memory that Octave will
// free, taken without the zeros that Octave's own constructor writes: the
// load writes only the zeros that the data block leaves, once it has
// succeeded (ArrayElements::kUninitialized).
// Sample is the library's element type; Octave's integer arrays hold
// octave_uint8 and octave_uint16 of the same size.
template <typename Sample>
void* MakeUninitializedArray(DataArray& data, const DataBlockPlan& plan) {
  using Array = typename OctaveArrayOf<Sample>::type;
  using Element = typename Array::element_type;
  static_assert(sizeof(Element) == sizeof(Sample));
  std::allocator<Element> allocator;  // the allocator Octave frees the array with
  // Both sizes are 32-bit: their product is formed in 64 bits, where it cannot wrap.
  const std::size_t count = static_cast<std::size_t>(std::uint64_t{plan.rows} * plan.columns);
  const dim_vector dimensions(static_cast<octave_idx_type>(plan.rows), static_cast<octave_idx_type>(plan.columns));
  Element* elements = allocator.allocate(count);
  try {
    data = Array(::Array<Element>(elements, dimensions));
  } catch (...) {
    allocator.deallocate(elements, count);
    throw;
  }
  return elements;
}

DataView MakeView(DataArray& data, const DataBlockPlan& plan) {
  void* elements = WithElementType(plan.kind, [&](auto* type) {
    return MakeUninitializedArray<std::remove_pointer_t<decltype(type)>>(data, plan);
  });
  return DataView{elements, plan.rows, plan.columns, plan.kind};
}

octave_value ValueOf(const DataArray& data) {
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

octave_value ValueOf(const vexload::FieldValue& value) {
  switch (value.kind) {
    case vexload::FieldKind::kNumber: return octave_value(value.number);
    case vexload::FieldKind::kScale: {
      ColumnVector pair(2);
      pair(0) = value.number;
      pair(1) = value.offset;
      return octave_value(pair);
    }
    case vexload::FieldKind::kText:
    case vexload::FieldKind::kSource: return octave_value(value.text);
    case vexload::FieldKind::kData: break;
  }
  return octave_value();
}

// Octave's signal handler counts a Ctrl-C here; it stays above 0 until
// Octave raises the interrupt.
bool OctaveInterruptPending(void*) { return *static_cast<volatile std::sig_atomic_t*>(&octave_interrupt_state) > 0; }

// The whole load into the result; on a nonzero code every resource of the
// load (file, data array, texts) is released by the time this returns.
ErrorCode LoadIntoRecord(const std::string& path, octave_scalar_map& record) {
  DataArray data;
  vexload::FileDescription description;
  const ErrorCode code = vexload::LoadFile(
      path.c_str(), [&data](const DataBlockPlan& plan) { return std::optional<DataView>(MakeView(data, plan)); },
      description, {vexload::ArrayElements::kUninitialized}, vexload::StopCheck{OctaveInterruptPending, nullptr});
  if (code != ErrorCode::kSuccess) return code;
  vexload::ForEachField(description, [&](const char* name, const vexload::FieldValue& value) {
    record.setfield(name, value.kind == vexload::FieldKind::kData ? ValueOf(data) : ValueOf(value));
  });
  return ErrorCode::kSuccess;
}

// Raises the error of a failed load as Octave raises a MEX file's, or, for a
// load that Ctrl-C stopped, Octave's own interrupt; does not return.
[[noreturn]] void RaiseLoadError(ErrorCode code) {
  if (code == ErrorCode::kStopped) {
    octave_quit();
    throw octave::interrupt_exception();
  }
  const vexload::ErrorMessageText message = vexload::ErrorMessage(code);
  error_with_id(vexload::ErrorIdentifier(code), "vexload: %s", message.text);
}

}  // namespace

// The help is that of the help file vexload.m, which lies beside the oct-file
// as beside the MEX file.
DEFUN_DLD(vexload, args, nargout, kHelpText)
{
  // Nothing would receive a second output, so no file is read for it.
  if (nargout > 1) error_with_id(vexload::kTooManyOutputsIdentifier, "vexload: %s", vexload::kTooManyOutputsMessage);
  if (args.length() < 1) {
    octave::feval("help", octave_value("vexload"), 0);
    return octave_value_list();
  }
  if (!args(0).is_string()) {
    // "filr" is the library's own text, kept as callers know it.
    octave_stdout << "Argument has to be a filr name!\n";
    return octave_value_list();
  }
  ErrorCode code = ErrorCode::kSuccess;
  octave_scalar_map record;
  {
    // The path as the MEX file sees it: every character, column after column.
    const charNDArray characters = args(0).char_array_value();
    const std::string path(characters.data(), static_cast<std::size_t>(characters.numel()));
    code = LoadIntoRecord(path, record);
  }
  if (code != ErrorCode::kSuccess) RaiseLoadError(code);
  return octave_value(record);
}
