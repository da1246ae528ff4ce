#include "host/mex/entry_point.h"

#include <gtest/gtest.h>

#include "tests/support/memory_host.h"

namespace vexload {
namespace {

struct MessageCase {
  ErrorCode code;
  const char* message;
  const char* identifier;
};

constexpr char kSecondLine[] = "\nUsing DLL: $Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $";

TEST(ErrorReport, RaisesOneMessageAndIdentifierPerCode) {
  const MessageCase cases[] = {
      {ErrorCode::kCannotOpenFile, "vexload error #1: Unable to open file!", "vexload:openFailed"},
      {ErrorCode::kInvalidHeader, "vexload error #2: Invalid header!", "vexload:invalidHeader"},
      {ErrorCode::kInvalidFormat, "vexload error #3: Invalid file format!", "vexload:invalidFormat"},
      {ErrorCode::kInvalidData, "vexload error #4: Invalid data!", "vexload:invalidData"},
      {ErrorCode::kUnknownError, "vexload error #5: Unknown error!", "vexload:unknownError"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.message);
    host::MemoryHost host;
    ReportError(c.code);
    EXPECT_EQ(host.errorCount, 1);
    EXPECT_EQ(host.errorMessage, std::string(c.message) + kSecondLine);
    EXPECT_EQ(host.errorIdentifier, c.identifier);
  }
}

// Only a file's errors have a number and a message: a success, a stop, a
// changed file and a request outside the file are no errors of the file's.
TEST(ErrorReport, OutcomesThatAreNoErrorOfTheFilesReportNothing) {
  for (const ErrorCode code : {ErrorCode::kSuccess, ErrorCode::kStopped, ErrorCode::kFileChanged, ErrorCode::kMisuse}) {
    EXPECT_EQ(ErrorNumber(code), 0);
    SCOPED_TRACE(static_cast<int>(code));
    host::MemoryHost host;
    ReportError(code);
    EXPECT_EQ(host.errorCount, 0);
    EXPECT_TRUE(host.errorMessage.empty());
  }
}

}  // namespace
}  // namespace vexload
