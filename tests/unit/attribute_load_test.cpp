#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/attribute_writer.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::LoadPath;
using testing::NumbersOf;
using testing::ScaleAxis;
using testing::ScaleRecord;
using testing::TempFile;
using testing::TextOf;
namespace attribute_type = testing::attribute_type;

// A 2 x 2 uint16 buffer file: 8 bytes of raw data after the header.
Bytes BufferFile(const std::vector<double>& samples, const Bytes& afterData) {
  testing::BufferHeaderFields fields;
  fields.bufferFormat = -4;
  fields.sizeX = 2;
  fields.sizeY = 2;
  return Concat({testing::EncodeBufferHeader(fields), testing::EncodeRawSamples(testing::SampleClass::kUint16, samples),
                 afterData});
}

std::vector<double> Pair(float factor, float offset) {
  return {static_cast<double>(factor), static_cast<double>(offset)};
}

TEST(AttributeLoad, BufferFileReportsTheWholeBlock) {
  const Bytes block = Concat({
      ScaleRecord(ScaleAxis::kX, "0.1 -12.5\nmm\nwidth"),
      ScaleRecord(ScaleAxis::kY, "0.25 1e3\n\xB5m\nH\xF6he"),
      ScaleRecord(ScaleAxis::kZ, "2 0\nslice\ndepth"),
      ScaleRecord(ScaleAxis::kF, "0.04 0\ns\ntime"),
      ScaleRecord(ScaleAxis::kI, "1.5 -3\ncounts\nintensity"),
      testing::CommentRecord("Probe \xC4\n2. Lauf"),
      testing::DateRecord("03.04.2009"),
      testing::TimeRecord("14:05:33"),
      testing::FloatArrayRecord("Exposure", {0.5f, 2}),
      testing::Int32ArrayRecord("Ids", {7, -2}),
      testing::FreeTextRecord("operator=\xE9l\xE8ve"),
      testing::EndRecord(),
  });
  TempFile file(BufferFile({1, 2, 3, 65535}, block));
  host::MemoryHost host;
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  const host::mxArray* record = outcome.result;

  const host::mxArray* data = host::GetField(record, "Data");
  ASSERT_EQ(host::ClassOf(data), host::mxUINT16_CLASS);
  const auto* samples = static_cast<const std::uint16_t*>(host::mxGetData(data));
  EXPECT_EQ(std::vector<std::uint16_t>(samples, samples + 4), (std::vector<std::uint16_t>{1, 2, 3, 65535}));
  EXPECT_EQ(NumbersOf(record, "ScaleX"), Pair(0.1f, -12.5f));
  EXPECT_EQ(NumbersOf(record, "ScaleY"), Pair(0.25f, 1000));
  EXPECT_EQ(NumbersOf(record, "ScaleZ"), Pair(2, 0));
  EXPECT_EQ(NumbersOf(record, "ScaleF"), Pair(0.04f, 0));
  EXPECT_EQ(NumbersOf(record, "ScaleI"), Pair(1.5f, -3));
  EXPECT_EQ(TextOf(record, "UnitX"), "mm");
  EXPECT_EQ(TextOf(record, "UnitY"), "\xB5m");
  EXPECT_EQ(TextOf(record, "UnitZ"), "slice");
  EXPECT_EQ(TextOf(record, "UnitF"), "s");
  EXPECT_EQ(TextOf(record, "UnitI"), "counts");
  EXPECT_EQ(TextOf(record, "LabelX"), "width");
  EXPECT_EQ(TextOf(record, "LabelY"), "H\xF6he");
  EXPECT_EQ(TextOf(record, "LabelZ"), "depth");
  EXPECT_EQ(TextOf(record, "LabelF"), "time");
  EXPECT_EQ(TextOf(record, "LabelI"), "intensity");
  EXPECT_EQ(TextOf(record, "Comment1"), "Probe \xC4\n2. Lauf");
  EXPECT_EQ(TextOf(record, "Comment2"), "");
  EXPECT_EQ(TextOf(record, "Date"), "03.04.2009");
  EXPECT_EQ(TextOf(record, "Time"), "14:05:33");
  EXPECT_EQ(TextOf(record, "Attributes"),
            "_SCALE_X=0.1;-12.5;mm;width;\n"
            "_SCALE_Y=0.25;1e3;\xB5m;H\xF6he;\n"
            "_SCALE_Z=2;0;slice;depth;\n"
            "_SCALE_F=0.04;0;s;time;\n"
            "_SCALE_I=1.5;-3;counts;intensity;\n"
            "_COMMENT=Probe \xC4;2. Lauf\n"
            "_DATE=03.04.2009\n"
            "_TIME=14:05:33\n"
            "Exposure=0.5;2;\n"
            "Ids=7;-2;\n"
            "operator=\xE9l\xE8ve\n");
  EXPECT_EQ(outcome.arraysLeftToHost, 0u);
}

TEST(AttributeLoad, ReadingStartsRightAfterTheData) {
  // The samples 6, 0, 4, 0 read as a record head would make a free text of 4
  // bytes from what follows them; read from the right place, the surplus
  // after the data is a comment of its own.
  const std::vector<double> samples = {attribute_type::kFreeText, 0, 4, 0};
  TempFile file(BufferFile(samples, testing::CommentRecord("after the data")));
  host::MemoryHost host;
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  EXPECT_EQ(TextOf(outcome.result, "Attributes"), "_COMMENT=after the data\n");
  EXPECT_EQ(TextOf(outcome.result, "Comment1"), "after the data");
}

TEST(AttributeLoad, DamagedBlockKeepsTheLinesBeforeTheDamage) {
  const Bytes block = Concat({testing::DateRecord("01.02.2003"), ScaleRecord(ScaleAxis::kX, "3 4\nnm\nx"),
                              testing::AttributeHead(attribute_type::kComment, 0x7FFFFFFF), Bytes(5, 'c')});
  TempFile file(BufferFile({1, 2, 3, 4}, block));
  host::MemoryHost host;
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  EXPECT_EQ(TextOf(outcome.result, "Attributes"), "_DATE=01.02.2003\n_SCALE_X=3;4;nm;x;\n");
  EXPECT_EQ(TextOf(outcome.result, "Date"), "01.02.2003");
  EXPECT_EQ(TextOf(outcome.result, "Comment1"), "");
  EXPECT_EQ(NumbersOf(outcome.result, "ScaleX"), Pair(3, 4));
  EXPECT_EQ(NumbersOf(outcome.result, "ScaleY"), Pair(0, 0));
}

}  // namespace
}  // namespace vexload
