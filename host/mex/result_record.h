// The structure a successful call returns, made through the host operations.
#pragma once

#include <optional>

#include "host/mex/host_api.h"
#include "vexload/vexload.h"

namespace vexload {

// The data array of a shape, without the zeros that the read writes over
// (every element is written): its view, with the array in data, or none,
// with data null, when the host cannot make it.
std::optional<DataView> MakeDataArray(const DataView& shape, host::mxArray*& data);

// A 1x1 structure whose 31 fields are empty; null when the host cannot make it.
host::mxArray* CreateResultRecord();

// Stores data in the field Data and every other field from the description.
// A value the host cannot make is left out; nothing is written through it.
void FillResultRecord(host::mxArray* record, const FileDescription& description, host::mxArray* data);

// vexfinfo's structure: the 30 fields but Data, empty; null when the host
// cannot make it.
host::mxArray* CreateFileInfoRecord();
void FillFileInfoRecord(host::mxArray* record, const FileDescription& description);

}  // namespace vexload
