/*
 * Calls ReportError directly, without loading a file, and reads from the host what was raised.
 * Known codes have their own text and identifier, other codes share the unknown error, and two
 * codes raise nothing.
 */
#include "host/mex/entry_point.h"

#include <gtest/gtest.h>

#include "tests/support/memory_host.h"

namespace vexload {
namespace {

struct MessageCase {
  std::int32_t code;
  const char* message;
  const char* identifier;
};

constexpr char kSecondLine[] = "\nUsing DLL: $Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $";

TEST(ErrorReport, RaisesOneMessageAndIdentifierPerCode) {
  // Codes 5, 6 and -1 all take the fallback text but keep their own number. It is printed as
  // unsigned 32-bit, so -1 becomes 4294967296 - 1 = 4294967295.
  const MessageCase cases[] = {
      {1, "vexload error #1: Unable to open file!", "vexload:openFailed"},
      {2, "vexload error #2: Invalid header!", "vexload:invalidHeader"},
      {3, "vexload error #3: Invalid file format!", "vexload:invalidFormat"},
      {4, "vexload error #4: Invalid data!", "vexload:invalidData"},
      {5, "vexload error #5: Unknown error!", "vexload:unknownError"},
      {6, "vexload error #6: Unknown error!", "vexload:unknownError"},
      {-1, "vexload error #4294967295: Unknown error!", "vexload:unknownError"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.code);
    host::MemoryHost host;
    ReportError(static_cast<ErrorCode>(c.code));
    EXPECT_EQ(host.errorCount, 1);
    EXPECT_EQ(host.errorMessage, std::string(c.message) + kSecondLine);
    EXPECT_EQ(host.errorIdentifier, c.identifier);
  }
}

TEST(ErrorReport, CodeZeroAndAStoppedLoadReportNothing) {
  // A stopped load is not a success, yet it must stay as silent as one.
  for (const ErrorCode code : {ErrorCode::kSuccess, ErrorCode::kStopped}) {
    SCOPED_TRACE(static_cast<int>(code));
    host::MemoryHost host;
    ReportError(code);
    EXPECT_EQ(host.errorCount, 0);
    EXPECT_TRUE(host.errorMessage.empty());
  }
}

}  // namespace
}  // namespace vexload
