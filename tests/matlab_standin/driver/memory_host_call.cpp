// The reference: the library's own mexFunction in the memory host.
#include <cstring>

#include "call_image.h"
#include "host/mex/entry_point.h"
#include "tests/support/memory_host.h"

namespace vexload::standin {

namespace {

ValueImage ImageOf(const std::string& field, const host::mxArray* value) {
  ValueImage image;
  image.field = field;
  if (value == nullptr) return image;
  image.rows = host::mxGetM(value);
  image.columns = host::mxGetN(value);
  switch (host::KindOf(value)) {
    case host::ArrayKind::kNumeric: {
      image.kind = ValueKind::kNumeric;
      image.classId = host::ClassOf(value);
      const auto* data = static_cast<const char*>(host::mxGetData(value));
      if (data != nullptr) image.bytes.assign(data, host::DataBytes(value));
      break;
    }
    case host::ArrayKind::kChar:
      image.kind = ValueKind::kChar;
      image.classId = 4;
      image.bytes = host::CharText(value);
      break;
    case host::ArrayKind::kStruct:
      image.kind = ValueKind::kStruct;
      image.classId = 2;
      break;
  }
  return image;
}

}  // namespace

CallImage CallThroughMemoryHost(const CallRequest& request) {
  host::MemoryHost memory;
  std::vector<const host::mxArray*> arguments;
  host::mxArray* argument = nullptr;
  if (request.argument == Argument::kPath) argument = host::mxCreateString(request.path.c_str());
  if (request.argument == Argument::kNumber) argument = host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL);
  if (argument != nullptr) arguments.push_back(argument);

  const host::CallOutcome outcome = host::CallMex(memory, &vexload::mexFunction, arguments, request.outputs);
  CallImage image;
  image.errorRaised = outcome.errorRaised;
  image.errorIdentifier = outcome.errorIdentifier;
  image.errorMessage = outcome.errorMessage;
  image.printedText = outcome.printedText;
  image.evaluatedCommands = outcome.evaluatedCommands;
  image.arraysLeftToHost = outcome.arraysLeftToHost;
  image.hasResult = outcome.result != nullptr;
  if (outcome.result != nullptr) {
    for (const std::string& name : host::FieldNames(outcome.result)) {
      image.fields.push_back(ImageOf(name, host::GetField(outcome.result, name.c_str())));
    }
    host::mxDestroyArray(outcome.result);
  }
  if (argument != nullptr) host::mxDestroyArray(argument);
  return image;
}

}  // namespace vexload::standin
