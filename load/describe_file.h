// The description of a file, made where a load or an open ends: the numbers
// of its header and, for a buffer file, the axes and texts of its attribute
// records.
#pragma once

#include "attributes/attribute_reader.h"
#include "header/file_header.h"
#include "vexload/vexload.h"

namespace vexload {

// Every field but the attribute text and the source.
FileDescription DescribeFile(const FileHeader& header, const AttributeValues& values);

// A legacy header holds every field itself; the slice and frame axes are fixed.
FileDescription DescribeLegacyFile(const LegacyImageHeader& header);
// The numbers come from the header, the axes and texts from the attribute records.
FileDescription DescribeBufferFile(const BufferHeader& header, const AttributeValues& values);

}  // namespace vexload
