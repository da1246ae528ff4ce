// vexwrite DESCRIPTION.json OUTPUT_FILE: writes a test file from its JSON
// description (description.h). Exit 0 on success; 2 with a message on
// standard error for a bad call, a bad description or a failed write.
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/vexinfo/platform_io.h"
#include "tests/support/vexwrite/description.h"

namespace {

constexpr int kFailure = 2;

int Fail(const std::string& message) {
  std::cerr << "vexwrite: " << message << '\n';
  return kFailure;
}

int Run(const std::string& descriptionPath, const std::string& outputPath) {
  std::ifstream input(vexload::tools::PathOfUtf8(descriptionPath), std::ios::binary);
  if (!input) return Fail(std::string("cannot read ") + descriptionPath);
  const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  const auto description = vexload::vexwrite::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (description.is_discarded()) return Fail(std::string(descriptionPath) + " is not valid JSON");

  vexload::vexwrite::Bytes file;
  std::string error;
  if (!vexload::vexwrite::EncodeDescription(description, file, error)) return Fail(error);

  std::ofstream output(vexload::tools::PathOfUtf8(outputPath), std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  output.close();
  if (!output) return Fail(std::string("cannot write ") + outputPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vexload::tools::KeepOutputBytesAsWritten();
  const std::vector<std::string> arguments = vexload::tools::Utf8Arguments(argc, argv);
  if (arguments.size() != 3) return Fail("usage: vexwrite DESCRIPTION.json OUTPUT_FILE");
  try {
    return Run(arguments[1], arguments[2]);
  } catch (const std::exception& failure) {  // e.g. a JSON value read as the wrong type
    return Fail(failure.what());
  }
}
