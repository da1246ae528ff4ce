// The one way every host reads a loaded file's 31 fields: in their order, by
// name and value. The field Data comes with kind kData and no value here; a
// host stores its own data array there.
#pragma once

#include <cstddef>

#include "result/file_description.h"
#include "result/result_fields.h"

namespace vexload {

// visit(name, value) for every field, from Tarvo to DLLVersion.
template <typename Visitor>
void ForEachField(const FileDescription& description, Visitor&& visit) {
  for (std::size_t field = 0; field < kResultFieldNames.size(); ++field) {
    visit(kResultFieldNames[field], ValueOfField(description, field));
  }
}

}  // namespace vexload
