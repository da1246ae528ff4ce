// What an open learned of a file (FileLayout), as bytes that another process
// can take: a host that hands reads of a file to other processes (Python's
// pickles for Dask workers) carries them with the path, and the worker opens
// the file again with ReopenFile, which checks that it is unchanged.
#pragma once

#include <string>
#include <string_view>

#include "load/opened_file.h"

namespace vexload {

std::string EncodeLayout(const FileLayout& layout);
// The same for reads from column firstColumn on alone: of the checkpoints only
// those such reads start from, so that each of many tasks carries little.
std::string EncodeLayoutForColumns(const FileLayout& layout, std::uint64_t firstColumn);

// False for bytes that EncodeLayout did not make, or made for a header that
// is refused; the layout is then left in an unspecified state. Every offset
// and count is checked against the plan and the file's size, so that damaged
// bytes cannot make a read leave the file or the view.
bool DecodeLayout(std::string_view bytes, FileLayout& layout);

}  // namespace vexload
