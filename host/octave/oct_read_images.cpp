// The oct-file of vexread: data = vexread(filename, images) and
// vexread(filename, images, 'PixelRegion', {rows, cols}), the Data columns of
// the chosen images (or their region), made in Octave's own values (no copy, as vexload's
// oct-file), as the vexread MEX file gives them: the same data, help
// (vexread.m beside it), errors and messages, with the "vexread: " that
// Octave puts before the message of a MEX error.
#include <octave/oct.h>

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>

#include "host/octave/octave_values.h"
#include "vexload/vexload.h"
// kHelpText: the help of vexread.m, made at build time by write_help_header.m.
#include "vexread_help.h"

namespace {

using vexload::octave_host::DataArray;

constexpr vexload::octave_host::OctFunctionShape kVexread{"vexread", 1, vexload::kReadTooManyOutputsIdentifier,
                                                          vexload::kReadTooManyOutputsMessage,
                                                          vexload::kReadNotTextIdentifier};

// The region of 'PixelRegion', {rows, cols} after the image numbers; false
// for arguments of any other form.
bool RegionOfArguments(const octave_value_list& args, vexload::PixelRegion& region) {
  if (args.length() != 4 || !args(2).is_string() || !args(3).iscell()) return false;
  std::string name = args(2).string_value();
  for (char& letter : name) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  const Cell parts = args(3).cell_value();
  if (name != "pixelregion" || parts.numel() != 2) return false;
  vexload::PixelRange* ranges[2] = {&region.rows, &region.columns};
  for (octave_idx_type i = 0; i < 2; ++i) {
    if (!parts(i).is_double_type() || parts(i).iscomplex()) return false;
    const NDArray values = parts(i).array_value();
    if (!vexload::PixelRangeOf(values.data(), static_cast<std::size_t>(values.numel()), *ranges[i])) return false;
  }
  return true;
}

}  // namespace

DEFUN_DLD(vexread, args, nargout, kHelpText) {
  return vexload::octave_host::RunOctCall(
      kVexread, args, nargout, [&args](const std::string& path, octave_value_list& outputs) {
        // Without image numbers the first image, as imread reads a file's first.
        NDArray numbers(dim_vector(1, 1), 1.0);
        if (args.length() > 1) {
          const octave_value& chosen = args(1);
          if (!chosen.is_double_type()) {
            error_with_id(vexload::kBadImageNumbersIdentifier, "vexread: %s", vexload::kImageNumbersNotDoubleMessage);
          }
          // As the MEX file, which takes the real parts.
          numbers = chosen.iscomplex() ? real(chosen.complex_array_value()) : chosen.array_value();
        }
        vexload::PixelRegion region;
        if (args.length() > 2 && !RegionOfArguments(args, region)) {
          error_with_id(vexload::kBadRegionIdentifier, "vexread: %s", vexload::kRegionFormMessage);
        }
        DataArray data;
        const vexload::ChosenImages read = vexload::ReadChosenImages(
            path.c_str(), numbers.data(), static_cast<std::size_t>(numbers.numel()),
            args.length() > 2 ? &region : nullptr,
            [&data](const vexload::DataView& shape) {
              return std::optional<vexload::DataView>(
                  vexload::octave_host::MakeView(data, shape.rows, shape.columns, shape.kind));
            },
            vexload::octave_host::OctaveContext());
        if (read.regionOutside) {
          data = DataArray();
          error_with_id(vexload::kBadRegionIdentifier, "vexread: %s",
                        vexload::RegionOutsideMessage(read.imageRows, read.imageColumns).text);
        }
        if (read.outcome.code == vexload::ErrorCode::kMisuse) {
          data = DataArray();
          error_with_id(vexload::kBadImageNumbersIdentifier, "vexread: %s",
                        vexload::BadImageNumbersMessage(read.imageCount).text);
        }
        if (read.outcome.Succeeded()) outputs(0) = vexload::octave_host::ValueOf(data);
        return read.outcome;
      });
}
