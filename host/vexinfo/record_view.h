// What vexinfo shows of one loaded file, field by field as the structure holds them: a readable listing, one JSON
// object, and the summary of the data array that both use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/data_view.h"
#include "result/file_description.h"

namespace vexinfo {

struct DataSummary {
  std::string className;  // "uint8", "uint16", "single", "double"
  std::size_t rows = 0;
  std::size_t columns = 0;
  // Over the elements that are not NaN; none when there are no such elements.
  std::optional<double> minimum;
  std::optional<double> maximum;
};

DataSummary SummarizeData(const vexload::DataView& data);

// One line per field, "Name  value"; texts in quotes with LF as \n, other
// control bytes and bytes above 127 as \xNN.
std::string FormatRecordText(const vexload::FileDescription& description, const vexload::DataView& data);

// Every field in record order. Numbers are JSON numbers (NaN and infinities
// as the strings "NaN", "Infinity", "-Infinity"), scale pairs [factor, offset],
// texts JSON strings whose bytes are read as Latin-1, and Data its summary.
nlohmann::ordered_json RecordJson(const vexload::FileDescription& description, const vexload::DataView& data);

// The text's bytes, each taken as the Latin-1 character of that code.
std::string Latin1ToUtf8(const std::string& bytes);

}  // namespace vexinfo
