// The oct-file of vexfinfo: [info, images] = vexfinfo(filename), the 30
// fields but Data from the header and the attribute block, and the number of
// whole images, as the vexfinfo MEX file gives them: the same fields, help
// (vexfinfo.m beside it), errors and messages, with the "vexfinfo: " that
// Octave puts before the message of a MEX error.
#include <octave/oct-map.h>
#include <octave/oct.h>
#include <octave/parse.h>

#include <cstdint>
#include <string>

#include "host/octave/octave_values.h"
#include "load/fields.h"
#include "load/opened_file.h"
#include "result/error_messages.h"
// kHelpText: the help of vexfinfo.m, made at build time by write_help_header.m.
#include "vexfinfo_help.h"

namespace {

using vexload::ErrorCode;

// The file is closed by the time this returns.
ErrorCode OpenIntoRecord(const std::string& path, octave_scalar_map& record, std::uint64_t& images) {
  vexload::OpenedFile opened;
  const ErrorCode code = vexload::OpenFile(path.c_str(), opened, vexload::octave_host::OctaveStopCheck());
  if (code != ErrorCode::kSuccess) return code;
  vexload::ForEachField(opened.description, [&](const char* name, const vexload::FieldValue& value) {
    if (value.kind != vexload::FieldKind::kData) record.setfield(name, vexload::octave_host::ValueOf(value));
  });
  images = opened.layout.imageCount;
  return ErrorCode::kSuccess;
}

}  // namespace

DEFUN_DLD(vexfinfo, args, nargout, kHelpText) {
  if (nargout > 2) {
    error_with_id(vexload::kInfoTooManyOutputsIdentifier, "vexfinfo: %s", vexload::kInfoTooManyOutputsMessage);
  }
  if (args.length() < 1) {
    octave::feval("help", octave_value("vexfinfo"), 0);
    return octave_value_list();
  }
  if (!args(0).is_string()) error_with_id(vexload::kInfoNotTextIdentifier, "vexfinfo: %s", vexload::kNotTextMessage);
  ErrorCode code = ErrorCode::kSuccess;
  octave_scalar_map record;
  std::uint64_t images = 0;
  code = OpenIntoRecord(vexload::octave_host::PathArgument(args(0)), record, images);
  if (code != ErrorCode::kSuccess) vexload::octave_host::RaiseLoadError("vexfinfo", code);
  octave_value_list outputs;
  outputs(0) = record;
  if (nargout > 1) outputs(1) = static_cast<double>(images);
  return outputs;
}
