// vexwrite DESCRIPTION.json OUTPUT_FILE: writes a test file from its JSON
// description (description.h). Exit 0 on success; 2 with a message on
// standard error for a bad call, a bad description or a failed write.
// vexwrite --help describes the description and each segment kind.
#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/vexinfo/platform_io.h"
#include "tests/support/vexwrite/description.h"
#include "tests/support/vexwrite/segment_kinds.h"

namespace {

constexpr int kFailure = 2;

int Fail(const std::string& message) {
  std::cerr << "vexwrite: " << message << '\n';
  return kFailure;
}

constexpr const char* kUsage = "usage: vexwrite DESCRIPTION.json OUTPUT_FILE";

// LEAD then TEXT, broken at blanks into lines of at most 80 columns, the
// lines after the first indented by four.
void PrintWrapped(std::string line, std::string_view text) {
  constexpr std::size_t kWidth = 80;
  bool lineHasWord = false;
  while (!text.empty()) {
    const std::size_t wordEnd = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, wordEnd);
    if (lineHasWord && line.size() + 1 + word.size() > kWidth) {
      std::cout << line << '\n';
      line = "    ";
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
    text.remove_prefix(std::min(wordEnd + 1, text.size()));
  }
  std::cout << line << '\n';
}

int PrintHelp() {
  std::cout << kUsage << "\n\n"
            << "Writes a test file of the image data format from a JSON description of its\n"
               "segments, each written after the one before it. A segment is an object of one\n"
               "name, its kind, whose value (the body) says what to write:\n\n"
               "  {\"segments\": [\n"
               "    {\"bufferHeader\": {\"bufferFormat\": -4, \"sizeX\": 3, \"sizeY\": 2}},\n"
               "    {\"raw\": {\"class\": \"uint16\", \"samples\": [1, 2, 3, 4, 5, 6]}},\n"
               "    {\"attribute\": {\"type\": \"comment\", \"text\": \"run 3\"}}\n"
               "  ]}\n\n"
               "Segment kinds:\n";
  for (const vexload::vexwrite::SegmentKind& kind : vexload::vexwrite::SegmentKinds()) {
    PrintWrapped("  " + std::string(kind.name) + ": ", kind.body);
  }
  std::cout << "\nAny text may be given as {\"hex\": \"...\"} for its exact bytes. A name that a\n"
               "body does not know is refused.\n\n"
               "Exit status: 0 when the file is written; 2, with a message on standard error,\n"
               "for a bad call, a bad description or a failed write.\n";
  return 0;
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
  if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) return PrintHelp();
  if (arguments.size() != 3) return Fail(std::string(kUsage) + " (vexwrite --help describes the description)");
  try {
    return Run(arguments[1], arguments[2]);
  } catch (const std::exception& failure) {  // e.g. a JSON value read as the wrong type
    return Fail(failure.what());
  }
}
