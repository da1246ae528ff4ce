#include "host/vexinfo/record_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vexload/vexload.h"

namespace vexinfo {

using vexload::DataView;
using vexload::ElementKind;
using vexload::FieldKind;
using vexload::FieldValue;
using vexload::FileDescription;

namespace {

template <typename Element>
void FindRange(const void* data, std::size_t count, DataSummary& summary) {
  const auto* elements = static_cast<const Element*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    const double value = static_cast<double>(elements[i]);
    if (std::isnan(value)) continue;
    if (!summary.minimum || value < *summary.minimum) summary.minimum = value;
    if (!summary.maximum || value > *summary.maximum) summary.maximum = value;
  }
}

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string QuotedLine(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      quoted += "\\n";
    } else if (byte == '\\') {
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

nlohmann::ordered_json NumberJson(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Whole numbers, as counts and codes are, read as integers.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

nlohmann::ordered_json OptionalNumberJson(const std::optional<double>& value) {
  return value ? NumberJson(*value) : nlohmann::ordered_json(nullptr);
}

std::string SummaryText(const DataSummary& summary) {
  std::string text = summary.className + " " + std::to_string(summary.rows) + "x" + std::to_string(summary.columns);
  if (summary.images) {
    text += ", " + std::to_string(*summary.images) + (*summary.images == 1 ? " image" : " images") + ", not read";
  } else if (summary.minimum) {
    text += ", min " + NumberText(*summary.minimum) + ", max " + NumberText(*summary.maximum);
  }
  return text;
}

constexpr std::size_t kNameWidth = 12;

}  // namespace

DataSummary SummarizeData(const DataView& data) {
  DataSummary summary;
  summary.className = vexload::ElementClassName(data.kind);
  summary.rows = static_cast<std::size_t>(data.rows);
  summary.columns = static_cast<std::size_t>(data.columns);
  const auto count = static_cast<std::size_t>(vexload::ElementCount(data));
  vexload::WithElementType(
      data.kind, [&](auto* type) { FindRange<std::remove_pointer_t<decltype(type)>>(data.elements, count, summary); });
  return summary;
}

DataSummary SummarizeUnreadData(ElementKind kind, std::uint64_t rows, std::uint64_t columns, std::uint64_t images) {
  DataSummary summary;
  summary.className = vexload::ElementClassName(kind);
  summary.rows = static_cast<std::size_t>(rows);
  summary.columns = static_cast<std::size_t>(columns);
  summary.images = images;
  return summary;
}

std::string FormatRecordText(const FileDescription& description, const DataSummary& data) {
  std::string text;
  vexload::ForEachField(description, [&](const char* name, const FieldValue& value) {
    std::string line = name;
    line.resize(std::max(kNameWidth, line.size() + 1), ' ');
    switch (value.kind) {
      case FieldKind::kData: line += SummaryText(data); break;
      case FieldKind::kText:
      case FieldKind::kSource: {
        // A text of several lines shows one line under the other, each with its LF.
        const std::string content = value.text;
        std::size_t start = 0;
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
        break;
      }
      case FieldKind::kNumber: line += NumberText(value.number); break;
      case FieldKind::kScale:
        line += "factor " + NumberText(value.number) + ", offset " + NumberText(value.offset);
        break;
    }
    text += line + "\n";
  });
  return text;
}

nlohmann::ordered_json RecordJson(const FileDescription& description, const DataSummary& summary) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  vexload::ForEachField(description, [&](const char* name, const FieldValue& value) {
    nlohmann::ordered_json& entry = object[name];
    switch (value.kind) {
      case FieldKind::kData: {
        entry = {{"class", summary.className}, {"size", {summary.rows, summary.columns}}};
        if (summary.images) {
          entry["images"] = *summary.images;
        } else {
          entry["min"] = OptionalNumberJson(summary.minimum);
          entry["max"] = OptionalNumberJson(summary.maximum);
        }
        break;
      }
      case FieldKind::kText:
      case FieldKind::kSource: entry = Latin1ToUtf8(value.text); break;
      case FieldKind::kNumber: entry = NumberJson(value.number); break;
      case FieldKind::kScale:
        entry = nlohmann::ordered_json::array({NumberJson(value.number), NumberJson(value.offset)});
        break;
    }
  });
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
      utf8 += static_cast<char>(0xc0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return utf8;
}

}  // namespace vexinfo
