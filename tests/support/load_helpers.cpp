/*
 * Runs loads in the memory host and turns what they return into plain numbers and strings that a
 * test can compare. LoadPath wraps a path in a char array and sends it through CallMex to
 * mexFunction; the CallOutcome is then read field by field or flattened to one string through
 * DescribeArray. ReadBlock goes round that call layer and hands a stream straight to
 * ReadDataBlock, with a context built from the same settings that LoadThreadsForTest replaces.
 * Arrays are created and destroyed through the thread's current MemoryHost, so one must be alive
 * for that. The typed accessors throw std::runtime_error on a missing or mistyped field.
 */
#include "tests/support/load_helpers.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "host/mex/entry_point.h"
#include "readers/data_block.h"

namespace vexload {

void PrintTo(ErrorCode code, std::ostream* out) {
  // Indexed by the code's numeric value, so the names must stand in the order of the enumeration,
  // and a new code needs its name added here.
  static constexpr const char* kNames[] = {"kSuccess",       "kCannotOpenFile", "kInvalidHeader",
                                           "kInvalidFormat", "kInvalidData",    "kUnknownError",
                                           "kStopped",       "kFileChanged",    "kMisuse"};
  *out << kNames[static_cast<std::size_t>(code)];
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
  PrintTo(outcome.code, out);
  if (outcome.systemError != 0) *out << " (system error " << outcome.systemError << ")";
}

}  // namespace vexload

namespace vexload::testing {

host::CallOutcome LoadPath(host::MemoryHost& host, const std::string& path) {
  host::mxArray* argument = host::mxCreateString(path.c_str());
  host::CallOutcome outcome = host::CallMex(host, &vexload::mexFunction, {argument});
  // The argument was made before CallMex took its serial mark, so the call's own cleanup leaves it
  // alone and it has to be destroyed here. A result in the outcome stays live for the caller.
  host::mxDestroyArray(argument);
  return outcome;
}

std::vector<double> NumbersOf(const host::mxArray* record, const char* fieldName) {
  const host::mxArray* value = host::GetField(record, fieldName);
  // A name the record lacks and a field never set both come back as null. Char and structure
  // fields report mxUNKNOWN_CLASS, so they fail the class test too.
  if (value == nullptr || host::ClassOf(value) != host::mxDOUBLE_CLASS) {
    throw std::runtime_error(std::string("field is not a double matrix: ") + fieldName);
  }
  const double* elements = host::mxGetPr(value);
  return std::vector<double>(elements, elements + host::mxGetM(value) * host::mxGetN(value));
}

double NumberOf(const host::mxArray* record, const char* fieldName) {
  const std::vector<double> numbers = NumbersOf(record, fieldName);
  // Exactly one element is required: an empty matrix or a pair of scale values is an error, not a
  // silent pick of the first.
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

std::string RecordText(const host::mxArray* record) {
  std::string text;
  for (const std::string& name : host::FieldNames(record)) {
    if (name == "Source") continue;
    const host::mxArray* value = host::GetField(record, name.c_str());
    text += name;
    if (value == nullptr) {
      text += " unset\n";
      continue;
    }
    if (host::KindOf(value) == host::ArrayKind::kChar) {
      text += " text " + host::CharText(value) + "\n";
      continue;
    }
    text += " class " + std::to_string(static_cast<int>(host::ClassOf(value))) + " " +
            std::to_string(host::mxGetM(value)) + "x" + std::to_string(host::mxGetN(value)) + " bytes";
    const auto* bytes = static_cast<const unsigned char*>(host::mxGetData(value));
    // A nested structure has no element bytes, so it adds only its class and its 1x1 shape to the
    // line.
    for (std::size_t i = 0; i < host::DataBytes(value); ++i) {
      // One space, two hex digits and the terminating NUL fill the four bytes exactly.
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
      text += hex;
    }
    text += "\n";
  }
  return text;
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
      // Reached only when there is an element to convert; an empty array of another class returns
      // an empty vector.
      default: throw std::runtime_error("array of a class no reader fills");
    }
  }
  return elements;
}

host::OwnedArray MakeArray(host::mxClassID classId, std::uint64_t rows, std::uint64_t columns) {
  const host::mwSize dimensions[2] = {rows, columns};
  host::OwnedArray array(host::mxCreateNumericArray_730(2, dimensions, classId, host::mxREAL));
  // The host answers null for a class it has no elements for, for a size above its byte limit and
  // when memory runs out.
  if (!array) throw std::runtime_error("the memory host made no array");
  return array;
}

// The view points into the array's own memory, so the array must outlive it, and a reader that
// writes through the view changes the array.
DataView ViewOf(const host::mxArray* array) {
  const std::optional<ElementKind> kind = host::ElementKindOf(array);
  if (!kind) throw std::runtime_error("array of a class no reader fills");
  return DataView{host::mxGetData(array), host::mxGetM(array), host::mxGetN(array), *kind};
}

// The old settings are copied before the new ones are assigned, so nested instances unwind
// correctly if they end in reverse order. The settings are one object for the whole process, so
// loads on other threads see the change too.
LoadThreadsForTest::LoadThreadsForTest(unsigned threads, std::uint64_t minimumArrayBytes, std::uint64_t pieceBytes)
    : before_(host::SettingsOfCalls()) {
  host::SettingsOfCalls() = host::CallSettings{threads, minimumArrayBytes, pieceBytes};
}

LoadThreadsForTest::~LoadThreadsForTest() { host::SettingsOfCalls() = before_; }

Outcome ReadBlock(InputStream& stream, Packing packing, const DataView& view, const InflatePieces& pieces) {
  // The plan holds its shape in 32 bits, so the view's rows and columns must each fit there.
  const DataBlockPlan plan{view.kind, static_cast<std::uint32_t>(view.rows), static_cast<std::uint32_t>(view.columns),
                           packing};
  return ReadDataBlock(stream, plan, view, Context(), pieces);
}

// Matches the host's CallContext except for the stop check, which comes from the argument; no
// MemoryHost needs to be current.
ReadContext Context(StopCheck stop) {
  const host::CallSettings& settings = host::SettingsOfCalls();
  ReadContext context;
  context.stop = stop;
  context.threads = settings.threads;
  context.parallelMinimumBytes = settings.parallelMinimumBytes;
  context.pieceBytes = settings.pieceBytes;
  return context;
}

namespace {

void DescribeArray(const host::mxArray* array, std::string& out) {
  if (array == nullptr) {
    out += "unset\n";
    return;
  }
  const host::ArrayKind kind = host::KindOf(array);
  out += std::to_string(static_cast<int>(kind)) + " " + std::to_string(host::ClassOf(array)) + " " +
         std::to_string(host::mxGetM(array)) + "x" + std::to_string(host::mxGetN(array)) + ": ";
  switch (kind) {
    case host::ArrayKind::kNumeric:
      // Elements are appended raw and may contain NUL or LF bytes, so descriptions must be
      // compared as whole std::strings, not as C strings.
      out.append(static_cast<const char*>(host::mxGetData(array)), host::DataBytes(array));
      break;
    case host::ArrayKind::kChar: out += host::CharText(array); break;
    case host::ArrayKind::kStruct:
      for (const std::string& name : host::FieldNames(array)) {
        out += "\n" + name + " = ";
        // Recursion follows the fields downwards and ends at values without fields; an unset field
        // arrives as null and prints as "unset".
        DescribeArray(host::GetField(array, name.c_str()), out);
      }
      break;
  }
  out += "\n";
}

}  // namespace

std::string DescribeOutcome(const host::CallOutcome& outcome) {
  std::string out = "error " + std::to_string(outcome.errorRaised) + " " + outcome.errorIdentifier + " " +
                    outcome.errorMessage + "\nprinted " + outcome.printedText + "\nleft " +
                    std::to_string(outcome.arraysLeftToHost) + "\nresult ";
  DescribeArray(outcome.result, out);
  return out;
}

std::string LoadedOutcome(const std::string& path) {
  host::MemoryHost host;
  host::CallOutcome outcome = LoadPath(host, path);
  // The text has to be taken before the result is destroyed, because it is read from the live
  // arrays.
  const std::string described = DescribeOutcome(outcome);
  if (outcome.result != nullptr) host::mxDestroyArray(outcome.result);
  return described;
}

std::string ExpectedErrorMessage(int code, const char* text) {
  return "vexload error #" + std::to_string(code) + ": " + text + "\nUsing DLL: " + kExpectedVersionText;
}

}  // namespace vexload::testing
