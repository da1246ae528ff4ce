// The oct-file of vexfinfo: [info, images] = vexfinfo(filename), the 30
// fields but Data from the header and the attribute block, and the number of
// whole images, as the vexfinfo MEX file gives them: the same fields, help
// (vexfinfo.m beside it), errors and messages, with the "vexfinfo: " that
// Octave puts before the message of a MEX error.
#include <octave/oct-map.h>
#include <octave/oct.h>

#include <string>

#include "host/octave/octave_values.h"
#include "vexload/vexload.h"
// kHelpText: the help of vexfinfo.m, made at build time by write_help_header.m.
#include "vexfinfo_help.h"

namespace {

constexpr vexload::octave_host::OctFunctionShape kVexfinfo{"vexfinfo", 2, vexload::kInfoTooManyOutputsIdentifier,
                                                           vexload::kInfoTooManyOutputsMessage,
                                                           vexload::kInfoNotTextIdentifier};

}  // namespace

DEFUN_DLD(vexfinfo, args, nargout, kHelpText) {
  return vexload::octave_host::RunOctCall(
      kVexfinfo, args, nargout, [nargout](const std::string& path, octave_value_list& outputs) {
        // The file is closed by the time this returns.
        vexload::OpenedFile opened;
        const vexload::Outcome outcome = vexload::OpenFile(path.c_str(), opened, vexload::octave_host::OctaveContext());
        if (!outcome.Succeeded()) return outcome;
        octave_scalar_map record;
        vexload::ForEachField(vexload::DescriptionOf(opened), [&](const char* name, const vexload::FieldValue& value) {
          if (value.kind != vexload::FieldKind::kData) record.setfield(name, vexload::octave_host::ValueOf(value));
        });
        outputs(0) = record;
        if (nargout > 1) outputs(1) = static_cast<double>(vexload::GeometryOf(opened).imageCount);
        return outcome;
      });
}
