// The module's opened files: vexload.open's handle on a file whose images
// are read when they are asked for (load/opened_file.h).
#pragma once

#include <pybind11/pybind11.h>

namespace vexload::python {

// _vexload.open, _vexload.reopen, the class _vexload.OpenedFile and
// _vexload.decode_samples.
void DefineOpenedFiles(pybind11::module_& module);

}  // namespace vexload::python
