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

#include <memory>
#include <optional>
#include <string>

#include "load/load_file.h"
#include "result/error_messages.h"
#include "result/result_fields.h"
// kHelpText: the help of vexload.m, made at build time by write_help_header.m.
#include "vexload_help.h"

namespace {

using vexload::DataBlockPlan;
using vexload::DataView;
using vexload::ElementKind;
using vexload::ErrorCode;

// The data array of one call, while it is filled: the Octave array of the
// plan's kind. It becomes an Octave value only when the load succeeded.
struct DataArray {
  ElementKind kind = ElementKind::kDouble;
  NDArray doubles;
  FloatNDArray singles;
  uint8NDArray uint8s;
  uint16NDArray uint16s;
};

// An Octave array of the plan's shape over memory that Octave will free,
// taken without the zeros that Octave's own constructor writes: the load
// writes only the zeros that the data block leaves, once it has succeeded
// (ArrayElements::kUninitialized).
template <typename Array>
void* MakeUninitializedArray(Array& array, const DataBlockPlan& plan) {
  using Element = typename Array::element_type;
  std::allocator<Element> allocator;  // the allocator Octave frees the array with
  // Both sizes are 32-bit: their product is formed in 64 bits, where it cannot wrap.
  const std::size_t count = static_cast<std::size_t>(std::uint64_t{plan.rows} * plan.columns);
  const dim_vector dimensions(static_cast<octave_idx_type>(plan.rows), static_cast<octave_idx_type>(plan.columns));
  {
    Element* elements = allocator.allocate(count);
    const auto adopt = [&] {
      try {
        return ::Array<Element>(elements, dimensions);
      } catch (...) {
        allocator.deallocate(elements, count);
        throw;
      }
    };
    const ::Array<Element> adopted = adopt();
    array = Array(adopted);  // shares the memory
  }
  // The array alone holds the memory now, so this makes no copy.
  return array.fortran_vec();
}

std::optional<DataView> MakeView(DataArray& data, const DataBlockPlan& plan) {
  data.kind = plan.kind;
  void* elements = nullptr;
  switch (plan.kind) {
    case ElementKind::kDouble: elements = MakeUninitializedArray(data.doubles, plan); break;
    case ElementKind::kSingle: elements = MakeUninitializedArray(data.singles, plan); break;
    case ElementKind::kUint8: elements = MakeUninitializedArray(data.uint8s, plan); break;
    case ElementKind::kUint16: elements = MakeUninitializedArray(data.uint16s, plan); break;
  }
  return DataView{elements, plan.rows, plan.columns, plan.kind};
}

octave_value ValueOf(const DataArray& data) {
  switch (data.kind) {
    case ElementKind::kDouble: return octave_value(data.doubles);
    case ElementKind::kSingle: return octave_value(data.singles);
    case ElementKind::kUint8: return octave_value(data.uint8s);
    case ElementKind::kUint16: return octave_value(data.uint16s);
  }
  return octave_value();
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
    case vexload::FieldKind::kText: return octave_value(value.text);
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
      path.c_str(), [&data](const DataBlockPlan& plan) { return MakeView(data, plan); }, description,
      {vexload::ArrayElements::kUninitialized}, vexload::StopCheck{OctaveInterruptPending, nullptr});
  if (code != ErrorCode::kSuccess) return code;
  for (std::size_t field = 0; field < vexload::kResultFieldNames.size(); ++field) {
    const vexload::FieldValue value = vexload::ValueOfField(description, field);
    record.setfield(vexload::kResultFieldNames[field],
                    value.kind == vexload::FieldKind::kData ? ValueOf(data) : ValueOf(value));
  }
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
