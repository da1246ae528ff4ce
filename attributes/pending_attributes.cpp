// Until the attribute block is read, a file yields no attribute text.
#include "attributes/attributes.h"

namespace vexload {

std::string ReadAttributes(InputStream&, HeaderText* headerText) {
  if (headerText != nullptr) *headerText = HeaderText{};
  return {};
}

void ParseScale(char*, std::int32_t, ScaleInfo*) {}
void AppendArrayText(const char*, std::int32_t, ArrayElementKind, std::string&) {}

}  // namespace vexload
