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

#include <optional>
#include <string>

#include "host/octave/octave_values.h"
#include "vexload/vexload.h"
// kHelpText: the help of vexload.m, made at build time by write_help_header.m.
#include "vexload_help.h"

namespace {

using vexload::octave_host::DataArray;
using vexload::octave_host::MakeView;
using vexload::octave_host::ValueOf;

constexpr vexload::octave_host::OctFunctionShape kVexload{"vexload", 1, vexload::kTooManyOutputsIdentifier,
                                                          vexload::kTooManyOutputsMessage, nullptr};

// The whole load into the result; on a failure every resource of the load
// (file, data array, texts) is released by the time this returns.
vexload::Outcome LoadIntoRecord(const std::string& path, octave_value_list& outputs) {
  DataArray data;
  vexload::FileDescription description;
  const vexload::Outcome outcome = vexload::LoadFile(
      path.c_str(),
      [&data](const vexload::DataView& shape) {
        return std::optional<vexload::DataView>(MakeView(data, shape.rows, shape.columns, shape.kind));
      },
      description, vexload::octave_host::OctaveContext());
  if (!outcome.Succeeded()) return outcome;
  octave_scalar_map record;
  vexload::ForEachField(description, [&](const char* name, const vexload::FieldValue& value) {
    record.setfield(name, value.kind == vexload::FieldKind::kData ? ValueOf(data) : ValueOf(value));
  });
  outputs(0) = record;
  return outcome;
}

}  // namespace

// The help is that of the help file vexload.m, which lies beside the oct-file
// as beside the MEX file.
DEFUN_DLD(vexload, args, nargout, kHelpText) {
  return vexload::octave_host::RunOctCall(kVexload, args, nargout, LoadIntoRecord);
}
