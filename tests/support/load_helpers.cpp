#include "tests/support/load_helpers.h"

#include <cstdint>
#include <stdexcept>

#include "host/entry_point.h"

namespace vexload::testing {

host::CallOutcome LoadPath(host::MemoryHost& host, const std::string& path) {
  host::mxArray* argument = host::mxCreateString(path.c_str());
  host::CallOutcome outcome = host::CallMex(host, &vexload::mexFunction, {argument});
  host::mxDestroyArray(argument);
  return outcome;
}

std::vector<double> NumbersOf(const host::mxArray* record, const char* fieldName) {
  const host::mxArray* value = host::GetField(record, fieldName);
  if (value == nullptr || host::ClassOf(value) != host::mxDOUBLE_CLASS) {
    throw std::runtime_error(std::string("field is not a double matrix: ") + fieldName);
  }
  const double* elements = host::mxGetPr(value);
  return std::vector<double>(elements, elements + host::mxGetM(value) * host::mxGetN(value));
}

double NumberOf(const host::mxArray* record, const char* fieldName) {
  const std::vector<double> numbers = NumbersOf(record, fieldName);
  if (numbers.size() != 1) throw std::runtime_error(std::string("field is not a number: ") + fieldName);
  return numbers[0];
}

std::string TextOf(const host::mxArray* record, const char* fieldName) {
  const host::mxArray* value = host::GetField(record, fieldName);
  if (value == nullptr || host::KindOf(value) != host::ArrayKind::kChar) {
    throw std::runtime_error(std::string("field is not a text: ") + fieldName);
  }
  return host::CharText(value);
}

std::vector<double> ElementsOf(const host::mxArray* array) {
  const std::size_t count = host::mxGetM(array) * host::mxGetN(array);
  const void* data = host::mxGetData(array);
  std::vector<double> elements(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (host::ClassOf(array)) {
      case host::mxUINT8_CLASS: elements[i] = static_cast<const std::uint8_t*>(data)[i]; break;
      case host::mxUINT16_CLASS: elements[i] = static_cast<const std::uint16_t*>(data)[i]; break;
      case host::mxSINGLE_CLASS: elements[i] = static_cast<const float*>(data)[i]; break;
      case host::mxDOUBLE_CLASS: elements[i] = static_cast<const double*>(data)[i]; break;
      default: throw std::runtime_error("array of a class no reader fills");
    }
  }
  return elements;
}

std::string ExpectedErrorMessage(int code, const char* text) {
  return "vexload error #" + std::to_string(code) + ": " + text + "\nUsing DLL: " + kExpectedVersionText;
}

}  // namespace vexload::testing
