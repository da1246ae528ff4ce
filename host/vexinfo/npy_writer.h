// The data array as a NumPy .npy file (format version 1.0): little-endian
// elements in the array's own column order, so the header says
// fortran_order True and numpy.load gives an array of the same shape.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vexload/vexload.h"

namespace vexinfo {

// False, with the reason in error, when the file cannot be written.
bool WriteNpy(const vexload::DataView& data, const std::filesystem::path& path, std::string& error);

// Images read into a view of their columns (rows x count * imageRows, as in
// Data), as an array of shape (count, imageRows, rows) in C order: the same
// bytes, image k as numpy gives f.images[k]; with oneImage the shape is
// (imageRows, rows).
bool WriteNpyImages(const vexload::DataView& columns, std::size_t imageRows, bool oneImage,
                    const std::filesystem::path& path, std::string& error);

// The 10-byte preamble and the padded header dictionary, ready to be followed
// by the elements.
std::string NpyHeader(const char* dtype, const std::vector<std::size_t>& shape, bool fortranOrder);

}  // namespace vexinfo
