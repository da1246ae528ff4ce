// Calls of vexload through the memory host, as a test states them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/input_stream.h"
#include "header/data_block_plan.h"
#include "host/mex/owned_array.h"
#include "readers/deflate_reader.h"
#include "tests/support/memory_host.h"
#include "vexload/vexload.h"

namespace vexload {

// Outcomes as failed assertions show them: the code's name and the system's error.
void PrintTo(ErrorCode code, std::ostream* out);
void PrintTo(const Outcome& outcome, std::ostream* out);

}  // namespace vexload

namespace vexload::testing {

// One call with the path as its only argument.
host::CallOutcome LoadPath(host::MemoryHost& host, const std::string& path);

// The doubles of a numeric field (a number or a scale pair).
std::vector<double> NumbersOf(const host::mxArray* record, const char* fieldName);
double NumberOf(const host::mxArray* record, const char* fieldName);
std::string TextOf(const host::mxArray* record, const char* fieldName);

// Every field of a returned structure but Source, one line each: its name,
// class, dimensions and bytes (a text's characters, a number's doubles), so
// that two loads of the same bytes compare equal as texts.
std::string RecordText(const host::mxArray* record);

// Every element of a numeric array of the four classes, as doubles.
std::vector<double> ElementsOf(const host::mxArray* array);

// A zero-filled rows x columns array of the memory host, for a reader to
// fill through ViewOf.
host::OwnedArray MakeArray(host::mxClassID classId, std::uint64_t rows, std::uint64_t columns);
DataView ViewOf(const host::mxArray* array);

// While it lives, a load uses `threads` threads (0: the default), and arrays
// of at least minimumArrayBytes are read on them in pieces of pieceBytes of
// array (0 and 0: the library's sizes); then the settings before it again,
// so that a helper's own settings end with the helper. It sets the memory
// host's calls and Context() alike.
struct LoadThreadsForTest {
  LoadThreadsForTest(unsigned threads, std::uint64_t minimumArrayBytes = 0, std::uint64_t pieceBytes = 0);
  ~LoadThreadsForTest();
  LoadThreadsForTest(const LoadThreadsForTest&) = delete;
  LoadThreadsForTest& operator=(const LoadThreadsForTest&) = delete;

 private:
  host::CallSettings before_;
};

// What a test's direct call of the library is given: the settings of a
// LoadThreadsForTest that lives, and the stop check.
ReadContext Context(StopCheck stop = {});

// The block of the packing at the stream's position into the view, as a load
// reads it (its shape, the view's), with Context(); the stream is left after it.
// pieces: the deflate reader's.
Outcome ReadBlock(InputStream& stream, Packing packing, const DataView& view, const InflatePieces& pieces = {});

// Everything a call left for its caller, as bytes that outlive the host: the
// error, or every field of the structure with its kind, class, shape and
// contents; equal outcomes are the same call result.
std::string DescribeOutcome(const host::CallOutcome& outcome);
// The outcome of a load of the path through a memory host of its own.
std::string LoadedOutcome(const std::string& path);

// The message a failed call must raise, spelled out rather than built by the
// library's own code: "vexload error #<code>: <text>", LF, the version line.
inline constexpr char kExpectedVersionText[] = "$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $";
std::string ExpectedErrorMessage(int code, const char* text);

}  // namespace vexload::testing
