#include "tests/support/load_helpers.h"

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

}  // namespace vexload::testing
