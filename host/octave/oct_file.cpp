// The host for GNU Octave's own kind of compiled function (an oct-file):
// s = vexload(filename) built directly in Octave's values. Octave copies
// every array that a MEX file returns into a value of its own; an array made
// here already is one, so the data array reaches the caller without a copy.
//
// It behaves as the MEX file does in Octave: the same 31 fields, classes and
// bytes, the same help (vexload.m beside it), the same printed text for an
// argument that is not text, and the same error identifiers and messages,
// with the "vexload: " that Octave puts before the message of a MEX error.
#include <octave/oct-map.h>
#include <octave/oct.h>
#include <octave/parse.h>

#include <optional>
#include <string>

#include "host/octave/octave_values.h"
#include "load/fields.h"
#include "load/load_file.h"
#include "result/error_messages.h"
// kHelpText: the help of vexload.m, made at build time by write_help_header.m.
#include "vexload_help.h"

namespace {

using vexload::DataBlockPlan;
using vexload::DataView;
using vexload::ErrorCode;
using vexload::octave_host::DataArray;
using vexload::octave_host::MakeView;
using vexload::octave_host::ValueOf;

// The whole load into the result; on a nonzero code every resource of the
// load (file, data array, texts) is released by the time this returns.
ErrorCode LoadIntoRecord(const std::string& path, octave_scalar_map& record) {
  DataArray data;
  vexload::FileDescription description;
  const ErrorCode code = vexload::LoadFile(
      path.c_str(),
      [&data](const DataBlockPlan& plan) {
        return std::optional<DataView>(MakeView(data, plan.rows, plan.columns, plan.kind));
      },
      description, {vexload::ArrayElements::kUninitialized}, vexload::octave_host::OctaveStopCheck());
  if (code != ErrorCode::kSuccess) return code;
  vexload::ForEachField(description, [&](const char* name, const vexload::FieldValue& value) {
    record.setfield(name, value.kind == vexload::FieldKind::kData ? ValueOf(data) : ValueOf(value));
  });
  return ErrorCode::kSuccess;
}

}  // namespace

// The help is that of the help file vexload.m, which lies beside the oct-file
// as beside the MEX file.
DEFUN_DLD(vexload, args, nargout, kHelpText) {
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
  if (code != ErrorCode::kSuccess) vexload::octave_host::RaiseLoadError("vexload", code);
  return octave_value(record);
}
