// What vexinfo shows of one returned structure: a readable listing, one JSON
// object, and the summary of the data array that both use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "load/host_api.h"

namespace vexinfo {

struct DataSummary {
  std::string className;  // "uint8", "uint16", "single", "double"
  std::size_t rows = 0;
  std::size_t columns = 0;
  // Over the elements that are not NaN; none when there are no such elements.
  std::optional<double> minimum;
  std::optional<double> maximum;
};

DataSummary SummarizeData(const vexload::host::mxArray* data);

// One line per field, "Name  value"; texts in quotes with LF as \n, other
// control bytes and bytes above 127 as \xNN.
std::string FormatRecordText(const vexload::host::mxArray* record);

// Every field in record order. Numbers are JSON numbers (NaN and infinities
// as the strings "NaN", "Infinity", "-Infinity"), scale pairs [factor, offset],
// texts JSON strings whose bytes are read as Latin-1, and Data its summary.
nlohmann::ordered_json RecordJson(const vexload::host::mxArray* record);

// The text's bytes, each taken as the Latin-1 character of that code.
std::string Latin1ToUtf8(const std::string& bytes);

}  // namespace vexinfo
