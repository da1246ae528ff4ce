// What vexinfo shows of one loaded file, field by field as the structure holds them: a readable listing, one JSON
// object, and the summary of the data array that both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vexload/vexload.h"

namespace vexinfo {

struct DataSummary {
  std::string className;  // "uint8", "uint16", "single", "double"
  std::size_t rows = 0;
  std::size_t columns = 0;
  // Over the elements that are not NaN; none when there are no such elements.
  std::optional<double> minimum;
  std::optional<double> maximum;
  // For a file opened without reading its samples: its image count, and no
  // minimum or maximum.
  std::optional<std::uint64_t> images;
};

DataSummary SummarizeData(const vexload::DataView& data);
// Of the data a file opened without reading them would give.
DataSummary SummarizeUnreadData(vexload::ElementKind kind, std::uint64_t rows, std::uint64_t columns,
                                std::uint64_t images);

// One line per field, "Name  value"; texts in quotes with LF as \n, other
// control bytes and bytes above 127 as \xNN.
std::string FormatRecordText(const vexload::FileDescription& description, const DataSummary& data);

// Every field in record order. Numbers are JSON numbers (NaN and infinities
// as the strings "NaN", "Infinity", "-Infinity"), scale pairs [factor, offset],
// texts JSON strings whose bytes are read as Latin-1, and Data its summary.
nlohmann::ordered_json RecordJson(const vexload::FileDescription& description, const DataSummary& data);

// The text's bytes, each taken as the Latin-1 character of that code.
std::string Latin1ToUtf8(const std::string& bytes);

}  // namespace vexinfo
