#include "call_image.h"

namespace vexload::standin {

namespace {

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kAbsent: return "absent";
    case ValueKind::kNumeric: return "numeric";
    case ValueKind::kChar: return "char";
    case ValueKind::kStruct: return "struct";
  }
  return "?";
}

std::string Describe(const ValueImage& value) {
  return std::string(KindName(value.kind)) + " class " + std::to_string(value.classId) + " " +
         std::to_string(value.rows) + "x" + std::to_string(value.columns) + ", " + std::to_string(value.bytes.size()) +
         " bytes";
}

}  // namespace

std::vector<std::string> Differences(const CallImage& mexFile, const CallImage& memoryHost) {
  std::vector<std::string> out;
  auto differ = [&out](const std::string& what, const std::string& a, const std::string& b) {
    if (a != b) out.push_back(what + ": MEX file \"" + a + "\", memory host \"" + b + "\"");
  };
  differ("error raised", mexFile.errorRaised ? "yes" : "no", memoryHost.errorRaised ? "yes" : "no");
  differ("error identifier", mexFile.errorIdentifier, memoryHost.errorIdentifier);
  differ("error message", mexFile.errorMessage, memoryHost.errorMessage);
  differ("printed text", mexFile.printedText, memoryHost.printedText);
  std::string mexCommands, hostCommands;
  for (const std::string& command : mexFile.evaluatedCommands) mexCommands += command + ";";
  for (const std::string& command : memoryHost.evaluatedCommands) hostCommands += command + ";";
  differ("evaluated commands", mexCommands, hostCommands);
  differ("result", mexFile.hasResult ? "a structure" : "none", memoryHost.hasResult ? "a structure" : "none");
  differ("arrays left to the host", std::to_string(mexFile.arraysLeftToHost),
         std::to_string(memoryHost.arraysLeftToHost));
  differ("field count", std::to_string(mexFile.fields.size()), std::to_string(memoryHost.fields.size()));
  for (std::size_t i = 0; i < mexFile.fields.size() && i < memoryHost.fields.size(); ++i) {
    const ValueImage& a = mexFile.fields[i];
    const ValueImage& b = memoryHost.fields[i];
    differ("field " + std::to_string(i + 1) + " name", a.field, b.field);
    differ("field " + a.field, Describe(a), Describe(b));
    if (a.bytes != b.bytes && a.bytes.size() == b.bytes.size()) {
      std::size_t at = 0;
      while (a.bytes[at] == b.bytes[at]) ++at;
      out.push_back("field " + a.field + ": contents differ from byte " + std::to_string(at));
    }
  }
  return out;
}

}  // namespace vexload::standin
