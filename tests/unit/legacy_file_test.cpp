// Whole calls of vexload on legacy image files.
#include <gtest/gtest.h>

#include <cstring>

#include "host/mex/entry_point.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/legacy_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"
#include "vexload/vexload.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::kLongSize;
using testing::LegacyHeaderFields;
using testing::LoadPath;
using testing::NumberOf;
using testing::NumbersOf;
using testing::SampleClass;
using testing::TempFile;
using testing::TextOf;

constexpr const char* kVersion = testing::kExpectedVersionText;

std::string Message(int code, const char* text) { return testing::ExpectedErrorMessage(code, text); }

Bytes LegacyFile(const LegacyHeaderFields& fields, const Bytes& data) {
  return testing::Concat({testing::EncodeLegacyHeader(fields), data});
}

struct RawFileCase {
  const char* name;
  LegacyHeaderFields fields;
  SampleClass sampleClass;
  host::mxClassID classId;
  std::uint32_t columns;  // of the data array
  double nx, ny, nz, nf;
};

LegacyHeaderFields Described(std::int32_t imageType, int version, int subType, int columns, int rows) {
  LegacyHeaderFields fields;
  fields.imageType = imageType;
  fields.version = version;
  fields.subType = subType;
  fields.columns = columns;
  fields.rows = rows;
  fields.grid = 0xFFFD;
  fields.date = "22.12.26";
  fields.time = "17:45:00";
  fields.axisX = {0.1f, -2.5f, "Position X", "mm"};
  fields.axisY = {1.5f, 0.25f, "Position Y", "um"};
  fields.axisI = {3.0f, 1e-3f, "Intensity", "counts"};
  fields.comment1 = "first line of the comment";
  fields.comment2 = "second line";
  fields.fillByte = 0x5A;
  return fields;
}

std::vector<RawFileCase> RawFileCases() {
  std::vector<RawFileCase> cases;
  {
    RawFileCase c{"imageType 20, frames and widest depth",
                  Described(20, 60, 0, 4, 3),
                  SampleClass::kSingle,
                  host::mxSINGLE_CLASS,
                  6,
                  4,
                  3,
                  4294967295.0,
                  2};
    c.fields.frameCount = 2;
    c.fields.depth = 0xFFFFFFFF;
    cases.push_back(c);
  }
  {
    // Version 200 switches frames, slices and extra planes off.
    RawFileCase c{"imageType 1, version 200, sub-type 0xFFFF",
                  Described(1, 200, 0xFFFF, 3, 5),
                  SampleClass::kUint16,
                  host::mxUINT16_CLASS,
                  5,
                  3,
                  5,
                  1,
                  1};
    c.fields.frameCount = 4;
    c.fields.depth = 9;
    c.fields.extraPlanes = 3;
    // Every text fills its field: it ends where the field ends.
    c.fields.date = "ABCDEFGHI";
    c.fields.time = "JKLMNOPQR";
    c.fields.axisX = {1.0f, 0.0f, "0123456789a", "bcdefghijkl"};
    c.fields.axisY = {1.0f, 0.0f, "mnopqrstuvw", "xyzABCDEFGH"};
    c.fields.axisI = {1.0f, 0.0f, "IJKLMNOPQRS", "TUVWXYZ0123"};
    c.fields.comment1 = std::string(40, 'c');
    c.fields.comment2 = std::string(40, 'd');
    cases.push_back(c);
  }
  {
    RawFileCase c{"imageType -5, sub-type 2 with an extra plane",
                  Described(-5, 62, 2, 2, 6),
                  SampleClass::kUint16,
                  host::mxUINT16_CLASS,
                  9,
                  2,
                  3,
                  1,
                  1};
    c.fields.extraPlanes = 1;
    c.fields.depth = 1;
    c.fields.frameCount = 5;  // counts only with sub-type 0
    cases.push_back(c);
  }
  {
    RawFileCase c{"first word 0x8000, version 61",
                  Described(0x8000, 61, 7, 3, 2),
                  SampleClass::kUint16,
                  host::mxUINT16_CLASS,
                  2,
                  3,
                  2,
                  7,
                  1};
    c.fields.extraPlanes = 5;  // not counted below version 62
    c.fields.depth = 7;
    cases.push_back(c);
  }
  {
    RawFileCase c{"imageType 20 with long sizes",
                  Described(20, 40, 0, kLongSize, kLongSize),
                  SampleClass::kSingle,
                  host::mxSINGLE_CLASS,
                  2,
                  70000,
                  2,
                  1,
                  1};
    c.fields.longColumns = 70000;
    c.fields.longRows = 2;
    cases.push_back(c);
  }
  return cases;
}

std::vector<double> Pair(float factor, float offset) { return {factor, offset}; }

TEST(LegacyFile, RawFilesReportDataAndEveryLegacyField) {
  for (const RawFileCase& c : RawFileCases()) {
    SCOPED_TRACE(c.name);
    host::MemoryHost host;
    std::vector<double> samples(static_cast<std::size_t>(c.nx) * c.columns);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>((i * 37) % 65521) + 0.1;
    const Bytes data = testing::EncodeRawSamples(c.sampleClass, samples);
    TempFile file(LegacyFile(c.fields, data));

    const host::CallOutcome outcome = LoadPath(host, file.Path());
    ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
    const host::mxArray* record = outcome.result;
    for (const char* field : kResultFieldNames) EXPECT_EQ(host::FieldSetCount(record, field), 1) << field;

    const host::mxArray* array = host::GetField(record, "Data");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(host::ClassOf(array), c.classId);
    EXPECT_EQ(host::mxGetM(array), static_cast<std::size_t>(c.nx));
    EXPECT_EQ(host::mxGetN(array), c.columns);
    ASSERT_EQ(host::DataBytes(array), data.size());
    EXPECT_EQ(std::memcmp(host::mxGetData(array), data.data(), data.size()), 0);

    const LegacyHeaderFields& f = c.fields;
    EXPECT_EQ(NumberOf(record, "Tarvo"), f.version);
    EXPECT_EQ(TextOf(record, "Source"), file.Path());
    EXPECT_EQ(NumberOf(record, "PackType"), 0);
    EXPECT_EQ(NumberOf(record, "IType"), static_cast<std::int16_t>(f.subType));
    EXPECT_EQ(NumberOf(record, "Grid"), -3);
    EXPECT_EQ(NumberOf(record, "Nx"), c.nx);
    EXPECT_EQ(NumberOf(record, "Ny"), c.ny);
    EXPECT_EQ(NumberOf(record, "Nz"), c.nz);
    EXPECT_EQ(NumberOf(record, "Nf"), c.nf);
    EXPECT_EQ(NumbersOf(record, "ScaleX"), Pair(f.axisX.factor, f.axisX.offset));
    EXPECT_EQ(NumbersOf(record, "ScaleY"), Pair(f.axisY.factor, f.axisY.offset));
    EXPECT_EQ(NumbersOf(record, "ScaleZ"), Pair(1, 0));
    EXPECT_EQ(NumbersOf(record, "ScaleF"), Pair(1, 0));
    EXPECT_EQ(NumbersOf(record, "ScaleI"), Pair(f.axisI.factor, f.axisI.offset));
    EXPECT_EQ(TextOf(record, "UnitX"), f.axisX.unit);
    EXPECT_EQ(TextOf(record, "UnitY"), f.axisY.unit);
    EXPECT_EQ(TextOf(record, "UnitZ"), "");
    EXPECT_EQ(TextOf(record, "UnitF"), "frame");
    EXPECT_EQ(TextOf(record, "UnitI"), f.axisI.unit);
    EXPECT_EQ(TextOf(record, "LabelX"), f.axisX.label);
    EXPECT_EQ(TextOf(record, "LabelY"), f.axisY.label);
    EXPECT_EQ(TextOf(record, "LabelZ"), "");
    EXPECT_EQ(TextOf(record, "LabelF"), "");
    EXPECT_EQ(TextOf(record, "LabelI"), f.axisI.label);
    EXPECT_EQ(TextOf(record, "Comment1"), f.comment1);
    EXPECT_EQ(TextOf(record, "Comment2"), f.comment2);
    EXPECT_EQ(TextOf(record, "Date"), f.date);
    EXPECT_EQ(TextOf(record, "Time"), f.time);
    EXPECT_EQ(TextOf(record, "Attributes"), "");
    EXPECT_EQ(TextOf(record, "DLLVersion"), kVersion);
    EXPECT_EQ(outcome.arraysLeftToHost, 0u);
  }
}

TEST(LegacyFile, Float32FieldsAreWidenedNotRounded) {
  host::MemoryHost host;
  LegacyHeaderFields fields = Described(1, 60, 0, 1, 1);
  fields.frameCount = 1;
  TempFile file(LegacyFile(fields, Bytes{7, 0}));
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  const double factor = NumbersOf(outcome.result, "ScaleX")[0];
  EXPECT_NE(factor, 0.1);
  EXPECT_NEAR(factor, 0.100000001490116, 1e-15);
  EXPECT_EQ(factor, static_cast<double>(0.1f));
}

struct FailureCase {
  const char* name;
  LegacyHeaderFields fields;
  std::size_t dataBytes;
  int code;
};

LegacyHeaderFields Shape(std::int32_t imageType, int version, int columns, int rows) {
  LegacyHeaderFields fields;
  fields.imageType = imageType;
  fields.version = version;
  fields.columns = columns;
  fields.rows = rows;
  fields.frameCount = 1;
  return fields;
}

LegacyHeaderFields With(LegacyHeaderFields fields, void (*change)(LegacyHeaderFields&)) {
  change(fields);
  return fields;
}

TEST(LegacyFile, ImpossibleShapesAreRefusedBeforeTheArrayIsAsked) {
  // Had any of these reached the host through 32-bit arithmetic, the call would
  // have asked for a huge array (ErrorCode 4 for the bytes left) or loaded an
  // empty one.
  const FailureCase cases[] = {
      {"columns -2", Shape(1, 60, -2, 1), 64, 3},
      {"rows -2", Shape(20, 60, 1, -2), 64, 3},
      {"counted frame count -1", With(Shape(1, 54, 2, 1), [](LegacyHeaderFields& f) { f.frameCount = -1; }), 64, 3},
      {"plane count -1", With(Shape(1, 62, 2, 2), [](LegacyHeaderFields& f) { f.extraPlanes = -2; }), 64, 3},
      {"2 planes of 2^31 rows",
       With(Shape(1, 62, 0, kLongSize),
            [](LegacyHeaderFields& f) {
              f.longRows = 0x80000000;
              f.extraPlanes = 1;
            }),
       64, 3},
      {"2 frames of 2^31 rows",
       With(Shape(23, 60, 0, kLongSize),
            [](LegacyHeaderFields& f) {
              f.longRows = 0x80000000;
              f.frameCount = 2;
            }),
       64, 3},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::MemoryHost host;
    TempFile file(LegacyFile(c.fields, Bytes(c.dataBytes, 0)));
    const host::CallOutcome outcome = LoadPath(host, file.Path());
    EXPECT_TRUE(outcome.errorRaised);
    EXPECT_EQ(outcome.errorMessage, Message(3, "Invalid file format!"));
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.arraysLeftToHost, 1u);  // the record
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

TEST(LegacyFile, WidestLongSizesInASmallFileAreInvalidDataWithoutAnArray) {
  for (const std::int32_t imageType : {1, 19, 20, 23}) {
    SCOPED_TRACE(imageType);
    host::MemoryHost host;
    // An array asked for would fail here and give ErrorCode 3 instead.
    host.numericByteLimit = std::size_t{1} << 20;
    LegacyHeaderFields fields = Shape(imageType, 40, kLongSize, kLongSize);
    fields.longColumns = 0xFFFFFFFF;
    fields.longRows = 0xFFFFFFFF;
    TempFile file(LegacyFile(fields, Bytes(1000, 0x11)));
    const host::CallOutcome outcome = LoadPath(host, file.Path());
    EXPECT_EQ(outcome.errorMessage, Message(4, "Invalid data!"));
    EXPECT_EQ(outcome.arraysLeftToHost, 1u);
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

TEST(LegacyFile, ShortRawBlockIsInvalidData) {
  host::MemoryHost host;
  TempFile file(LegacyFile(Shape(20, 40, 3, 2), Bytes(23, 0)));
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  EXPECT_EQ(outcome.errorMessage, Message(4, "Invalid data!"));
  EXPECT_EQ(host::LiveArrayCount(host), 0u);
}

TEST(LegacyFile, HostThatCannotMakeTheArrayGivesInvalidFormat) {
  host::MemoryHost host;
  host.numericByteLimit = 11;
  TempFile file(LegacyFile(Shape(1, 40, 3, 2), Bytes(12, 0)));
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  EXPECT_EQ(outcome.errorMessage, Message(3, "Invalid file format!"));
  EXPECT_EQ(host::LiveArrayCount(host), 0u);
}

}  // namespace
}  // namespace vexload
