/*
 * Walks the fields of one record and renders each value, as padded text lines or as members of a
 * JSON object. Both renderers test a value in the same order: not set, numeric Data, characters,
 * double matrix, then anything else. Numeric Data goes through SummarizeData, which picks the
 * element type by class and scans for the range; the other values are rendered in full. No state
 * is kept between calls.
 */
#include "tools/vexinfo/record_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host/memory_host.h"

namespace vexinfo {

namespace host = vexload::host;

namespace {

// Element must match the stored class, since the data pointer is simply cast to it. Both limits
// are set by the first element that is not NaN, so a summary has either both or neither; a count
// of zero leaves both empty.
template <typename Element>
void FindRange(const void* data, std::size_t count, DataSummary& summary) {
  const auto* elements = static_cast<const Element*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    const double value = static_cast<double>(elements[i]);
    // A NaN taken as the first minimum would stay, because every comparison with it is false. With
    // the skip, NaN, 3, 1 gives 1 and 3.
    if (std::isnan(value)) continue;
    if (!summary.minimum || value < *summary.minimum) summary.minimum = value;
    if (!summary.maximum || value > *summary.maximum) summary.maximum = value;
  }
}

const char* ClassName(host::mxClassID classId) {
  switch (classId) {
    case host::mxDOUBLE_CLASS: return "double";
    case host::mxSINGLE_CLASS: return "single";
    case host::mxUINT8_CLASS: return "uint8";
    case host::mxUINT16_CLASS: return "uint16";
    default: return "unknown";
  }
}

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room. It writes no terminating NUL, hence the string is built up to result.ptr.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string QuotedLine(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (const char c : text) {
    // Where char is signed, 0xE9 would be negative, fail the range tests as intended here and give
    // a bad index into kHex. As an unsigned byte it becomes \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      quoted += "\\n";
    } else if (byte == '\\') {
      // Doubling the backslash keeps a backslash followed by n in the text distinct from a real
      // LF.
      quoted += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7f) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Copies the elements in storage order, so the shape is lost. Call it only after IsDoubleMatrix,
// as the memory is read as doubles.
std::vector<double> Numbers(const host::mxArray* value) {
  const double* elements = host::mxGetPr(value);
  return std::vector<double>(elements, elements + host::mxGetM(value) * host::mxGetN(value));
}

bool IsDoubleMatrix(const host::mxArray* value) {
  return host::KindOf(value) == host::ArrayKind::kNumeric && host::ClassOf(value) == host::mxDOUBLE_CLASS;
}

nlohmann::ordered_json NumberJson(double value) {
  // JSON has no literal for NaN or the infinities, so they go out as strings.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Whole numbers, as counts and codes are, read as integers.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    // Below 2^53 every whole double is exact and fits the integer type: 3.0 is written as 3, while
    // 2.5 and larger magnitudes stay floating point. Negative zero becomes 0.
    return static_cast<std::int64_t>(value);
  }
  return value;
}

nlohmann::ordered_json OptionalNumberJson(const std::optional<double>& value) {
  return value ? NumberJson(*value) : nlohmann::ordered_json(nullptr);
}

std::string SummaryText(const DataSummary& summary) {
  std::string text = summary.className + " " + std::to_string(summary.rows) + "x" + std::to_string(summary.columns);
  // Testing the minimum alone is enough, because FindRange sets both limits from the same first
  // element.
  if (summary.minimum) {
    text += ", min " + NumberText(*summary.minimum) + ", max " + NumberText(*summary.maximum);
  }
  return text;
}

constexpr std::size_t kNameWidth = 12;

}  // namespace

DataSummary SummarizeData(const host::mxArray* data) {
  DataSummary summary;
  const host::mxClassID classId = host::ClassOf(data);
  summary.className = ClassName(classId);
  summary.rows = host::mxGetM(data);
  summary.columns = host::mxGetN(data);
  const std::size_t count = summary.rows * summary.columns;
  const void* elements = host::mxGetData(data);
  switch (classId) {
    case host::mxDOUBLE_CLASS: FindRange<double>(elements, count, summary); break;
    case host::mxSINGLE_CLASS: FindRange<float>(elements, count, summary); break;
    case host::mxUINT8_CLASS: FindRange<std::uint8_t>(elements, count, summary); break;
    case host::mxUINT16_CLASS: FindRange<std::uint16_t>(elements, count, summary); break;
    // A class without a scan still reports its size, with the name "unknown" and no range.
    default: break;
  }
  return summary;
}

std::string FormatRecordText(const host::mxArray* record) {
  std::string text;
  for (const std::string& name : host::FieldNames(record)) {
    std::string line = name;
    // Pads to the value column but leaves at least one space: "Data" is filled to 12 characters, a
    // 12-character name to 13.
    line.resize(std::max(kNameWidth, name.size() + 1), ' ');
    const host::mxArray* value = host::GetField(record, name.c_str());
    if (value == nullptr) {
      line += "(not set)";
    } else if (name == "Data" && host::KindOf(value) == host::ArrayKind::kNumeric) {
      line += SummaryText(SummarizeData(value));
    } else if (host::KindOf(value) == host::ArrayKind::kChar) {
      // A text of several lines shows one line under the other, each with its LF.
      const std::string content = host::CharText(value);
      std::size_t start = 0;
      // The body runs once even for an empty text, which then shows as ''. For "a", LF, "b" the
      // first pass takes the first two bytes and the second takes "b"; a final LF starts no
      // further line.
      do {
        const std::size_t end = content.find('\n', start);
        const std::size_t stop = end == std::string::npos ? content.size() : end + 1;
        if (start > 0) {
          line += '\n';
          line.append(kNameWidth, ' ');
        }
        line += QuotedLine(content.substr(start, stop - start));
        start = stop;
      } while (start < content.size());
    } else if (IsDoubleMatrix(value)) {
      const std::vector<double> numbers = Numbers(value);
      if (numbers.size() == 1) {
        line += NumberText(numbers[0]);
      } else if (numbers.size() == 2 && name.rfind("Scale", 0) == 0) {
        // The pair is labelled only for names that begin with "Scale"; two numbers in another
        // field are listed plainly.
        line += "factor " + NumberText(numbers[0]) + ", offset " + NumberText(numbers[1]);
      } else {
        // An empty matrix adds nothing, so the line ends after the padded name.
        for (std::size_t i = 0; i < numbers.size(); ++i) {
          if (i > 0) line += ' ';
          line += NumberText(numbers[i]);
        }
      }
    } else {
      line += "(unexpected value)";
    }
    text += line + "\n";
  }
  return text;
}

nlohmann::ordered_json RecordJson(const host::mxArray* record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const std::string& name : host::FieldNames(record)) {
    const host::mxArray* value = host::GetField(record, name.c_str());
    // Indexing inserts the name at the end of the ordered object, which keeps record order and
    // gives even a null field its key.
    nlohmann::ordered_json& entry = object[name];
    if (value == nullptr) {
      entry = nullptr;
    } else if (name == "Data" && host::KindOf(value) == host::ArrayKind::kNumeric) {
      const DataSummary summary = SummarizeData(value);
      entry = {{"class", summary.className},
               {"size", {summary.rows, summary.columns}},
               {"min", OptionalNumberJson(summary.minimum)},
               {"max", OptionalNumberJson(summary.maximum)}};
    } else if (host::KindOf(value) == host::ArrayKind::kChar) {
      // The JSON library expects UTF-8 and by default throws on invalid bytes when dumping, so raw
      // Latin-1 cannot be stored as it is.
      entry = Latin1ToUtf8(host::CharText(value));
    } else if (IsDoubleMatrix(value)) {
      const std::vector<double> numbers = Numbers(value);
      // A Scale field stays an array even with one number, so readers meet a single shape there.
      // An empty matrix becomes [].
      if (numbers.size() == 1 && name.rfind("Scale", 0) != 0) {
        entry = NumberJson(numbers[0]);
      } else {
        entry = nlohmann::ordered_json::array();
        for (const double number : numbers) entry.push_back(NumberJson(number));
      }
    } else {
      // An unexpected kind is null here, the same as a field that is not set; only the text
      // listing tells them apart.
      entry = nullptr;
    }
  }
  return object;
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // Codes from 0x80 to 0xFF need two bytes, the top two bits in the first and the low six in
      // the second: 0xE9 becomes 0xC3 0xA9.
      utf8 += static_cast<char>(0xc0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return utf8;
}

}  // namespace vexinfo
