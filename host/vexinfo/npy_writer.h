// The data array as a NumPy .npy file (format version 1.0): little-endian
// elements in the array's own column order, so the header says
// fortran_order True and numpy.load gives an array of the same shape.
#pragma once

#include <filesystem>
#include <string>

#include "core/data_view.h"

namespace vexinfo {

// False, with the reason in error, when the file cannot be written.
bool WriteNpy(const vexload::DataView& data, const std::filesystem::path& path, std::string& error);

// The 10-byte preamble and the padded header dictionary, ready to be followed
// by the elements.
std::string NpyHeader(const char* dtype, std::size_t rows, std::size_t columns);

}  // namespace vexinfo
