#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "attributes/attribute_reader.h"
#include "core/input_stream.h"
#include "tests/support/attribute_writer.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using namespace std::string_view_literals;
using testing::AttributeHead;
using testing::AttributeRecord;
using testing::Bytes;
using testing::CommentRecord;
using testing::Concat;
using testing::DateRecord;
using testing::EndRecord;
using testing::FreeTextRecord;
using testing::ScaleAxis;
using testing::ScaleRecord;
using testing::TempFile;
using testing::TimeRecord;
namespace attribute_type = testing::attribute_type;

// Reads the whole file as an attribute block.
std::string ReadBlock(const Bytes& block, AttributeValues* values = nullptr) {
  TempFile file(block);
  InputStream stream;
  EXPECT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  return ReadAttributes(stream, values, {});
}

std::string Unit(const ScaleInfo& scale) { return std::string(scale.unit); }
std::string Description(const ScaleInfo& scale) { return std::string(scale.description); }

void ExpectReset(const ScaleInfo& scale) {
  EXPECT_EQ(scale.factor, 0);
  EXPECT_EQ(scale.offset, 0);
  EXPECT_EQ(std::string(scale.unit, sizeof scale.unit), std::string(sizeof scale.unit, '\0'));
  EXPECT_EQ(std::string(scale.description, sizeof scale.description), std::string(sizeof scale.description, '\0'));
}

AttributeValues FilledAttributeValues() {
  AttributeValues values;
  values.date = "old date";
  values.time = "old time";
  values.comment = "old comment";
  for (ScaleInfo& scale : values.scales) {
    scale.factor = 7;
    scale.offset = 8;
    scale.unit[0] = 'u';
    scale.description[0] = 'd';
  }
  return values;
}

Bytes WorkedExample() {
  return Concat({
      DateRecord("03.04.2009"),
      CommentRecord("run 3\nlens B"),
      ScaleRecord(ScaleAxis::kX, "0.05 -12.5\nmm\nx"),
      AttributeRecord(attribute_type::kUint16Array, testing::ArrayValue("Gain", testing::Uint16Elements({3, 65535}))),
      FreeTextRecord("free text"),
      EndRecord(),
  });
}

constexpr std::string_view kWorkedExampleText =
    "_DATE=03.04.2009\n_COMMENT=run 3;lens B\n_SCALE_X=0.05;-12.5;mm;x;\nGain=3;65535;\nfree text\n";

TEST(ReadAttributes, WorkedExample) {
  const Bytes block = WorkedExample();
  // Six heads and values of 11, 13, 16, 12 and 10 bytes.
  ASSERT_EQ(block.size(), 6 * 8 + 11 + 13 + 16 + 12 + 10);
  AttributeValues values = FilledAttributeValues();
  EXPECT_EQ(ReadBlock(block, &values), kWorkedExampleText);
  EXPECT_EQ(values.date, "03.04.2009");
  EXPECT_EQ(values.time, "");
  EXPECT_EQ(values.comment, "run 3\nlens B");
  EXPECT_EQ(values.scales[kAxisX].factor, 0.05f);
  EXPECT_EQ(values.scales[kAxisX].offset, -12.5f);
  EXPECT_EQ(Unit(values.scales[kAxisX]), "mm");
  EXPECT_EQ(Description(values.scales[kAxisX]), "x");
  for (const std::size_t axis : {kAxisY, kAxisZ, kAxisF, kAxisI}) {
    SCOPED_TRACE(axis);
    ExpectReset(values.scales[axis]);
  }
}

TEST(ReadAttributes, WithoutAttributeValuesTheTextIsTheSame) {
  EXPECT_EQ(ReadBlock(WorkedExample(), nullptr), kWorkedExampleText);
}

TEST(ReadAttributes, EachScaleTypeFillsItsAxis) {
  const Bytes block = Concat({
      ScaleRecord(ScaleAxis::kX, "1 10\nux\ndx"),
      ScaleRecord(ScaleAxis::kY, "2 20\nuy\ndy"),
      ScaleRecord(ScaleAxis::kZ, "3 30\nuz\ndz"),
      ScaleRecord(ScaleAxis::kF, "4 40\nuf\ndf"),
      ScaleRecord(ScaleAxis::kI, "5 50\nui\ndi"),
  });
  AttributeValues values;
  EXPECT_EQ(ReadBlock(block, &values),
            "_SCALE_X=1;10;ux;dx;\n_SCALE_Y=2;20;uy;dy;\n_SCALE_Z=3;30;uz;dz;\n_SCALE_F=4;40;uf;df;\n"
            "_SCALE_I=5;50;ui;di;\n");
  struct Expected {
    std::size_t axis;
    float factor;
    const char* suffix;
  };
  for (const Expected& e : {Expected{kAxisX, 1, "x"}, Expected{kAxisY, 2, "y"}, Expected{kAxisZ, 3, "z"},
                            Expected{kAxisF, 4, "f"}, Expected{kAxisI, 5, "i"}}) {
    SCOPED_TRACE(e.suffix);
    const ScaleInfo& scale = values.scales[e.axis];
    EXPECT_EQ(scale.factor, e.factor);
    EXPECT_EQ(scale.offset, 10 * e.factor);
    EXPECT_EQ(Unit(scale), std::string("u") + e.suffix);
    EXPECT_EQ(Description(scale), std::string("d") + e.suffix);
  }
}

TEST(ReadAttributes, LaterRecordsReplaceEarlierOnesAndAddTheirOwnLine) {
  const Bytes block = Concat({
      DateRecord("01.01.2000"),
      TimeRecord("10:00"),
      ScaleRecord(ScaleAxis::kY, "0.5 2\nmm\nw"),
      DateRecord("02.02.2002"),
      TimeRecord("11:30:15"),
      ScaleRecord(ScaleAxis::kY, "abc"),
  });
  AttributeValues values;
  EXPECT_EQ(ReadBlock(block, &values),
            "_DATE=01.01.2000\n_TIME=10:00\n_SCALE_Y=0.5;2;mm;w;\n_DATE=02.02.2002\n_TIME=11:30:15\n_SCALE_Y=abc;\n");
  EXPECT_EQ(values.date, "02.02.2002");
  EXPECT_EQ(values.time, "11:30:15");
  // The second scale does not scan: the numbers stay, the words go.
  const ScaleInfo& scale = values.scales[kAxisY];
  EXPECT_EQ(scale.factor, 0.5f);
  EXPECT_EQ(scale.offset, 2);
  EXPECT_EQ(Unit(scale), "");
  EXPECT_EQ(Description(scale), "");
}

TEST(ReadAttributes, AttributeValuesKeepsLineFeedsWhileTheLinesShowSemicolons) {
  const Bytes block = Concat({
      CommentRecord("line one\nline two\n"),
      TimeRecord("12:00\n"),
      AttributeRecord(attribute_type::kComment, "tab\there\rreturn\n\0after NUL\n"sv),
      AttributeRecord(attribute_type::kScaleZ, "1 2\nmm\nd"sv),
      AttributeRecord(attribute_type::kInt32Array, testing::ArrayValue("a\nb", testing::Int32Elements({1}))),
  });
  AttributeValues values;
  EXPECT_EQ(ReadBlock(block, &values),
            "_COMMENT=line one;line two;\n_TIME=12:00;\n_COMMENT=tab\there\rreturn;\n_SCALE_Z=1;2;mm;d\na;b=1;\n");
  EXPECT_EQ(values.comment, "tab\there\rreturn\n");
  EXPECT_EQ(values.time, "12:00\n");
  EXPECT_EQ(values.scales[kAxisZ].factor, 1);
  EXPECT_EQ(Unit(values.scales[kAxisZ]), "mm");
  EXPECT_EQ(Description(values.scales[kAxisZ]), "d");
}

TEST(ReadAttributes, TextValuesEndAtTheirFirstNul) {
  const Bytes block = Concat({
      AttributeRecord(attribute_type::kComment, "ab\0cd"sv),
      AttributeRecord(attribute_type::kFreeText, "\0hidden"sv),
      AttributeRecord(attribute_type::kDate, "no NUL at all"sv),
  });
  AttributeValues values;
  EXPECT_EQ(ReadBlock(block, &values), "_COMMENT=ab\n\n_DATE=no NUL at all\n");
  EXPECT_EQ(values.comment, "ab");
  EXPECT_EQ(values.date, "no NUL at all");
}

TEST(ReadAttributes, OtherTypesAreFreeTextWithoutKey) {
  for (const std::int32_t type :
       {6, 13, 99, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(type);
    AttributeValues values;
    EXPECT_EQ(ReadBlock(Concat({testing::TextRecord(type, "abc"), CommentRecord("next")}), &values),
              "abc\n_COMMENT=next\n");
    EXPECT_EQ(values.comment, "next");
    EXPECT_EQ(values.date, "");
    EXPECT_EQ(values.time, "");
    for (const ScaleInfo& scale : values.scales) ExpectReset(scale);
  }
}

struct StopCase {
  const char* name;
  Bytes block;
  std::string text;
};

TEST(ReadAttributes, StopsAndSkips) {
  const Bytes a = CommentRecord("a");
  const Bytes b = FreeTextRecord("b");
  std::vector<StopCase> cases = {
      {"empty block", {}, ""},
      {"only the end record", EndRecord(), ""},
      {"records after type 0", Concat({a, EndRecord(), b}), "_COMMENT=a\n"},
      {"type 0 with a size", Concat({a, AttributeHead(0, 4), Bytes{'x', 'y', 'z', 0}, b}), "_COMMENT=a\n"},
      {"size 0 and -5 read the next head at once",
       Concat({AttributeHead(attribute_type::kComment, 0), AttributeHead(attribute_type::kScaleX, -5), b}), "b\n"},
      {"lowest negative size",
       Concat({AttributeHead(attribute_type::kDate, std::numeric_limits<std::int32_t>::min()), b}), "b\n"},
      {"value one byte short", Concat({a, AttributeHead(attribute_type::kFreeText, 4), Bytes{'x', 'y', 'z'}}),
       "_COMMENT=a\n"},
      {"value that ends the file exactly",
       Concat({a, AttributeHead(attribute_type::kFreeText, 3), Bytes{'x', 'y', 'z'}}), "_COMMENT=a\nxyz\n"},
  };
  for (std::size_t trailing = 1; trailing <= 7; ++trailing) {
    cases.push_back({"trailing bytes", Concat({a, b, Bytes(trailing, 0x05)}), "_COMMENT=a\nb\n"});
  }
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.block.size());
    AttributeValues values;
    EXPECT_EQ(ReadBlock(c.block, &values), c.text);
    EXPECT_EQ(values.comment, c.text.rfind("_COMMENT=a", 0) == 0 ? "a" : "");
    EXPECT_EQ(values.date, "");
    for (const ScaleInfo& scale : values.scales) ExpectReset(scale);
  }
}

struct AddressSpace {
  std::uint64_t peakBytes = 0;
  std::uint64_t currentBytes = 0;
};

// The process's address space, where the system reports it.
std::optional<AddressSpace> MeasureAddressSpace() {
  std::ifstream status("/proc/self/status");
  std::optional<std::uint64_t> peak, current;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmPeak:", 0) == 0) peak = std::stoull(line.substr(7)) * 1024;
    if (line.rfind("VmSize:", 0) == 0) current = std::stoull(line.substr(7)) * 1024;
  }
  if (!peak || !current) return std::nullopt;
  return AddressSpace{*peak, *current};
}

TEST(ReadAttributes, SizePastTheEndIsNeitherReservedNorRead) {
  TempFile file(Concat({CommentRecord("a"), AttributeHead(attribute_type::kComment, 0x7FFFFFFF), Bytes(100, 'z')}));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  const std::optional<AddressSpace> before = MeasureAddressSpace();
  AttributeValues values;
  EXPECT_EQ(ReadAttributes(stream, &values, {}), "_COMMENT=a\n");
  EXPECT_EQ(values.comment, "a");
  // Nothing of the value was read: the stream stands right after its head.
  EXPECT_EQ(stream.position, 10u + 8u);
  EXPECT_FALSE(stream.failed);
  // A reserved buffer of 2 GiB would lift the peak that far above the size
  // before the call; an earlier, higher peak would hide it.
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::optional<AddressSpace> after = MeasureAddressSpace();
  if (before && after && before->peakBytes < before->currentBytes + kGiB) {
    EXPECT_LT(after->peakBytes, before->currentBytes + kGiB) << "a buffer of the claimed size was reserved";
  }
}

TEST(ReadAttributes, StreamAtItsEndOrFailedGivesNothingAndResets) {
  const Bytes block = Concat({CommentRecord("a"), DateRecord("d")});
  enum class Start { kFailedAtTheEnd, kFailedAtTheBlock, kAtTheEnd };
  for (const Start start : {Start::kFailedAtTheEnd, Start::kFailedAtTheBlock, Start::kAtTheEnd}) {
    SCOPED_TRACE(static_cast<int>(start));
    TempFile file(block);
    InputStream stream;
    ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
    SeekTo(stream, block.size(), {});
    if (start != Start::kAtTheEnd) {
      std::uint8_t byte;
      ASSERT_EQ(ReadBytes(stream, &byte, 1, {}), 0u);
    }
    // Back at the block, the stream's failed state alone must stop the reader.
    if (start == Start::kFailedAtTheBlock) SeekTo(stream, 0, {});
    ASSERT_EQ(stream.failed, start != Start::kAtTheEnd);
    AttributeValues values = FilledAttributeValues();
    EXPECT_EQ(ReadAttributes(stream, &values, {}), "");
    EXPECT_EQ(values.comment, "");
    EXPECT_EQ(values.date, "");
    EXPECT_EQ(values.time, "");
    for (const ScaleInfo& scale : values.scales) ExpectReset(scale);
  }
}

TEST(ReadAttributes, StartsWhereTheStreamStands) {
  const Bytes before = FreeTextRecord("before");
  TempFile file(Concat({before, CommentRecord("after")}));
  InputStream stream;
  ASSERT_TRUE(OpenInputStream(stream, file.Path().c_str()).Succeeded());
  SkipBytes(stream, before.size(), {});
  EXPECT_EQ(ReadAttributes(stream, nullptr, {}), "_COMMENT=after\n");
}

TEST(ReadAttributes, CallsShareNothing) {
  AttributeValues first;
  EXPECT_EQ(ReadBlock(Concat({DateRecord("d1"), ScaleRecord(ScaleAxis::kF, "2 3\ns\nt")}), &first),
            "_DATE=d1\n_SCALE_F=2;3;s;t;\n");
  AttributeValues second;
  EXPECT_EQ(ReadBlock(TimeRecord("t2"), &second), "_TIME=t2\n");
  EXPECT_EQ(second.date, "");
  ExpectReset(second.scales[kAxisF]);
  EXPECT_EQ(first.date, "d1");
  EXPECT_EQ(first.scales[kAxisF].factor, 2);
}

}  // namespace
}  // namespace vexload
