// The oct-file of vexread: data = vexread(filename, images), the Data columns
// of the chosen images, made in Octave's own values (no copy, as vexload's
// oct-file), as the vexread MEX file gives them: the same data, help
// (vexread.m beside it), errors and messages, with the "vexread: " that
// Octave puts before the message of a MEX error.
#include <octave/oct.h>
#include <octave/parse.h>

#include <cstddef>
#include <optional>
#include <string>

#include "host/octave/octave_values.h"
#include "load/chosen_images.h"
#include "result/error_messages.h"
// kHelpText: the help of vexread.m, made at build time by write_help_header.m.
#include "vexread_help.h"

namespace {

using vexload::DataView;
using vexload::ErrorCode;
using vexload::octave_host::DataArray;

}  // namespace

DEFUN_DLD(vexread, args, nargout, kHelpText) {
  if (nargout > 1) {
    error_with_id(vexload::kReadTooManyOutputsIdentifier, "vexread: %s", vexload::kReadTooManyOutputsMessage);
  }
  if (args.length() < 1) {
    octave::feval("help", octave_value("vexread"), 0);
    return octave_value_list();
  }
  if (!args(0).is_string()) error_with_id(vexload::kReadNotTextIdentifier, "vexread: %s", vexload::kNotTextMessage);
  // Without image numbers the first image, as imread reads a file's first.
  NDArray numbers(dim_vector(1, 1), 1.0);
  if (args.length() > 1) {
    const octave_value& chosen = args(1);
    if (!chosen.is_double_type()) {
      error_with_id(vexload::kBadImageNumbersIdentifier, "vexread: %s",
                    "Image numbers must be given in a double array.");
    }
    // As the MEX file, which takes the real parts.
    numbers = chosen.iscomplex() ? real(chosen.complex_array_value()) : chosen.array_value();
  }
  vexload::ChosenImagesOutcome outcome;
  DataArray data;
  {
    const std::string path = vexload::octave_host::PathArgument(args(0));
    outcome = vexload::ReadChosenImages(
        path.c_str(), numbers.data(), static_cast<std::size_t>(numbers.numel()),
        [&data](const DataView& shape) {
          return std::optional<DataView>(vexload::octave_host::MakeView(data, shape.rows, shape.columns, shape.kind));
        },
        vexload::octave_host::OctaveStopCheck());
  }
  if (outcome.badNumbers) {
    data = DataArray();
    error_with_id(vexload::kBadImageNumbersIdentifier, "vexread: %s",
                  vexload::BadImageNumbersMessage(outcome.imageCount).text);
  }
  if (outcome.code != ErrorCode::kSuccess) {
    data = DataArray();
    vexload::octave_host::RaiseLoadError("vexread", outcome.code);
  }
  return octave_value(vexload::octave_host::ValueOf(data));
}
