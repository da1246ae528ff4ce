/*
 * Runs the MEX entry point against an in-memory host and checks what a caller would see: printed
 * text, evaluated commands, raised errors, the returned record and the arrays still alive
 * afterwards. Inputs are small files built from header fields and sample bytes, written to
 * temporary paths and loaded by name. Failure tests compare the full message and count live
 * arrays, while success tests go through one shared check of the record's fields before comparing
 * values. Each loaded file gets a fresh host, so counts and messages never carry over between
 * cases.
 */
#include "host/mex/entry_point.h"

#include <gtest/gtest.h>

#include <cstring>

#include "header/buffer_header.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/temp_file.h"
#include "vexload/vexload.h"

namespace vexload {
namespace {

using testing::BufferHeaderFields;
using testing::Bytes;
using testing::EncodeBufferHeader;
using testing::EncodeRawSamples;
using testing::LoadPath;
using testing::NumberOf;
using testing::NumbersOf;
using testing::SampleClass;
using testing::TempFile;
using testing::TextOf;

constexpr const char* kVersion = testing::kExpectedVersionText;

std::string Message(int code, const char* text) { return testing::ExpectedErrorMessage(code, text); }

TEST(EntryPoint, NoArgumentAsksForTheHelp) {
  host::MemoryHost host;
  const host::CallOutcome outcome = host::CallMex(host, &mexFunction, {});
  EXPECT_EQ(outcome.evaluatedCommands, std::vector<std::string>{"help vexload"});
  EXPECT_FALSE(outcome.errorRaised);
  EXPECT_EQ(outcome.result, nullptr);
  EXPECT_EQ(outcome.arraysLeftToHost, 0u);
}

TEST(EntryPoint, NonTextArgumentPrintsItsMessage) {
  host::MemoryHost host;
  host::mxArray* number = host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL);
  const host::CallOutcome outcome = host::CallMex(host, &mexFunction, {number});
  // The printed text is compared character for character, trailing newline included. A wrong
  // argument type is reported by printing alone, so no error is raised and no result is returned.
  EXPECT_EQ(outcome.printedText, "Argument has to be a filr name!\n");
  EXPECT_FALSE(outcome.errorRaised);
  EXPECT_EQ(outcome.result, nullptr);
  EXPECT_EQ(outcome.arraysLeftToHost, 0u);
  // The argument stays the caller's: the count above is zero while this array still exists, so it
  // covers only what the call itself left behind, and the test has to free its own input.
  host::mxDestroyArray(number);
}

struct FailureCase {
  const char* name;
  Bytes contents;
  int code;
  const char* text;
};

Bytes BufferFile(const BufferHeaderFields& fields, const Bytes& data = {}) {
  return testing::Concat({EncodeBufferHeader(fields), data});
}

// Sets only the fields that the failure cases vary; the others, such as the Z and F sizes, keep
// the defaults of BufferHeaderFields.
BufferHeaderFields Shape(std::int32_t format, std::int64_t x, std::int64_t y, std::int32_t packType = 0) {
  BufferHeaderFields fields;
  fields.bufferFormat = format;
  fields.sizeX = x;
  fields.sizeY = y;
  fields.packType = packType;
  return fields;
}

TEST(EntryPoint, FailuresRaiseTheirMessageAndLeaveOnlyTheRecord) {
  BufferHeaderFields sparse = Shape(-7, 2, 2, -1);
  sparse.isSparse = 1;
  // The cases sit close to the limits. A header needs 256 bytes, so 255 is one short. Format -4
  // holds 16-bit samples, so 2 x 2 needs 8 bytes and 7 is one short. Format -5 holds doubles, so
  // 100000 x 100000 claims 80,000,000,000 bytes against the 64 present, and must end in an error
  // message too.
  const FailureCase cases[] = {
      {"255 bytes", Bytes(255, 0), 2, "Invalid header!"},
      {"empty file", Bytes{}, 2, "Invalid header!"},
      {"sparse", BufferFile(sparse, Bytes(64, 0)), 3, "Invalid file format!"},
      {"format without class", BufferFile(Shape(-1, 2, 2, -1), Bytes(64, 0)), 3, "Invalid file format!"},
      {"pack type without reader", BufferFile(Shape(-4, 2, 2, 19), Bytes(64, 0)), 3, "Invalid file format!"},
      {"negative size", BufferFile(Shape(-4, -2, 2), Bytes(64, 0)), 3, "Invalid file format!"},
      {"short raw block", BufferFile(Shape(-4, 2, 2), Bytes(7, 0)), 4, "Invalid data!"},
      {"huge claim in a small file", BufferFile(Shape(-5, 100000, 100000), Bytes(64, 0)), 4, "Invalid data!"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::MemoryHost host;
    TempFile file(c.contents);
    const host::CallOutcome outcome = LoadPath(host, file.Path());
    EXPECT_TRUE(outcome.errorRaised);
    EXPECT_EQ(outcome.errorMessage, Message(c.code, c.text));
    EXPECT_EQ(outcome.result, nullptr);
    // The record is the host's to reclaim; the data array was destroyed by the call.
    EXPECT_EQ(outcome.arraysLeftToHost, 1u);
    // The count above is taken for the call itself, this one after LoadPath has returned, when the
    // record must be gone as well.
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

TEST(EntryPoint, MissingFileAndEmptyPathCannotBeOpened) {
  // An unused path and an empty one must end in the same error, so an empty name gets no message
  // of its own.
  for (const std::string& path : {testing::UnusedTempPath().string(), std::string()}) {
    host::MemoryHost host;
    const host::CallOutcome outcome = LoadPath(host, path);
    EXPECT_EQ(outcome.errorMessage, Message(1, "Unable to open file!"));
    EXPECT_EQ(outcome.errorIdentifier, "vexload:openFailed");
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

TEST(EntryPoint, HostThatCannotMakeTheArrayGivesInvalidFormat) {
  host::MemoryHost host;
  // The file is valid and complete: four 16-bit samples take 8 bytes, one more than this limit.
  // The failure therefore comes from the host alone, and it is reported as code 3, not as the data
  // error 4.
  host.numericByteLimit = 7;
  TempFile file(BufferFile(Shape(-4, 2, 2), Bytes(8, 1)));
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  EXPECT_EQ(outcome.errorMessage, Message(3, "Invalid file format!"));
  EXPECT_EQ(host::LiveArrayCount(host), 0u);
}

TEST(EntryPoint, SecondArgumentIsIgnored) {
  host::MemoryHost host;
  TempFile file(Bytes(256, 0));
  host::mxArray* path = host::mxCreateString(file.Path().c_str());
  host::mxArray* extra = host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL);
  const host::CallOutcome outcome = host::CallMex(host, &mexFunction, {path, extra});
  EXPECT_FALSE(outcome.errorRaised);
  EXPECT_NE(outcome.result, nullptr);
  host::mxDestroyArray(path);
  host::mxDestroyArray(extra);
}

// Numbers and scales are both double arrays and differ only in shape: 1 x 1 against 2 x 1. For
// data only a numeric array is required here, and the tests check its class themselves.
enum class FieldKind { kNumber, kScale, kText, kData };

struct ExpectedField {
  const char* name;
  FieldKind kind;
};

// The order counts, because the names are compared as a sequence with those of the record. Keep
// the bound equal to the number of entries: a missing entry would leave a null name, from which a
// std::string must not be built.
constexpr ExpectedField kFields[31] = {
    {"Tarvo", FieldKind::kNumber},    {"Source", FieldKind::kText},   {"Data", FieldKind::kData},
    {"PackType", FieldKind::kNumber}, {"IType", FieldKind::kNumber},  {"Grid", FieldKind::kNumber},
    {"Nx", FieldKind::kNumber},       {"Ny", FieldKind::kNumber},     {"Nz", FieldKind::kNumber},
    {"Nf", FieldKind::kNumber},       {"ScaleX", FieldKind::kScale},  {"ScaleY", FieldKind::kScale},
    {"ScaleZ", FieldKind::kScale},    {"ScaleF", FieldKind::kScale},  {"ScaleI", FieldKind::kScale},
    {"UnitX", FieldKind::kText},      {"UnitY", FieldKind::kText},    {"UnitZ", FieldKind::kText},
    {"UnitF", FieldKind::kText},      {"UnitI", FieldKind::kText},    {"LabelX", FieldKind::kText},
    {"LabelY", FieldKind::kText},     {"LabelZ", FieldKind::kText},   {"LabelF", FieldKind::kText},
    {"LabelI", FieldKind::kText},     {"Comment1", FieldKind::kText}, {"Comment2", FieldKind::kText},
    {"Date", FieldKind::kText},       {"Time", FieldKind::kText},     {"Attributes", FieldKind::kText},
    {"DLLVersion", FieldKind::kText},
};

// A failed ASSERT leaves only this function, so the calling test carries on with its own checks.
// The set count is compared as well because a field written twice would still show a plausible
// final value.
void ExpectEveryFieldSetOnceWithItsKind(const host::mxArray* record) {
  std::vector<std::string> names;
  for (const ExpectedField& field : kFields) names.emplace_back(field.name);
  ASSERT_EQ(host::FieldNames(record), names);
  for (const ExpectedField& field : kFields) {
    SCOPED_TRACE(field.name);
    EXPECT_EQ(host::FieldSetCount(record, field.name), 1);
    const host::mxArray* value = host::GetField(record, field.name);
    ASSERT_NE(value, nullptr);
    switch (field.kind) {
      case FieldKind::kNumber:
      case FieldKind::kScale:
        EXPECT_EQ(host::ClassOf(value), host::mxDOUBLE_CLASS);
        EXPECT_EQ(host::mxGetM(value), field.kind == FieldKind::kNumber ? 1u : 2u);
        EXPECT_EQ(host::mxGetN(value), 1u);
        break;
      case FieldKind::kText: EXPECT_EQ(host::KindOf(value), host::ArrayKind::kChar); break;
      case FieldKind::kData: EXPECT_EQ(host::KindOf(value), host::ArrayKind::kNumeric); break;
    }
  }
}

TEST(EntryPoint, FileOf256ZeroBytesGivesAnEmptySingleArray) {
  host::MemoryHost host;
  TempFile file(Bytes(256, 0));
  const host::CallOutcome outcome = LoadPath(host, file.Path());
  // Stops the test here on an error, since the checks below need a record to read.
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  const host::mxArray* record = outcome.result;
  ExpectEveryFieldSetOnceWithItsKind(record);
  const host::mxArray* data = host::GetField(record, "Data");
  EXPECT_EQ(host::ClassOf(data), host::mxSINGLE_CLASS);
  EXPECT_EQ(host::mxGetM(data), 0u);
  EXPECT_EQ(host::mxGetN(data), 0u);
  // Expected although every header byte is zero, so this value is no plain copy of a header field.
  EXPECT_EQ(NumberOf(record, "Tarvo"), 70);
  for (const char* name : {"PackType", "IType", "Grid", "Nx", "Ny", "Nz", "Nf"}) EXPECT_EQ(NumberOf(record, name), 0);
  for (const char* name : {"ScaleX", "ScaleY", "ScaleZ", "ScaleF", "ScaleI"}) {
    EXPECT_EQ(NumbersOf(record, name), (std::vector<double>{0, 0})) << name;
  }
  for (const char* name : {"UnitX", "UnitY", "UnitZ", "UnitF", "UnitI", "LabelX", "LabelY", "LabelZ", "LabelF",
                           "LabelI", "Comment1", "Comment2", "Date", "Time", "Attributes"}) {
    EXPECT_EQ(TextOf(record, name), "") << name;
  }
  // The source is the path as it was passed in, and the version below is likewise independent of
  // the file's contents.
  EXPECT_EQ(TextOf(record, "Source"), file.Path());
  EXPECT_EQ(TextOf(record, "DLLVersion"), kVersion);
  EXPECT_EQ(outcome.arraysLeftToHost, 0u);
}

// The format, sample class and class ID of a case must agree: the sample class decides how the
// samples are encoded into the file, the class ID which array class must come back.
struct RawFileCase {
  std::int32_t format;
  SampleClass sampleClass;
  host::mxClassID classId;
  std::int64_t sizeX, sizeY, sizeZ, sizeF;
  std::int32_t scalarPlanes;
};

TEST(EntryPoint, RawFilesReportDataAndHeaderFields) {
  const RawFileCase cases[] = {
      {-2, SampleClass::kUint8, host::mxUINT8_CLASS, 3, 2, 1, 1, 0},
      {-4, SampleClass::kUint16, host::mxUINT16_CLASS, 5, 2, 3, 2, 0},
      {-5, SampleClass::kDouble, host::mxDOUBLE_CLASS, 2, 3, 1, 2, 1},
      {-20, SampleClass::kSingle, host::mxSINGLE_CLASS, 4, 3, 1, 1, 0},
      {2, SampleClass::kSingle, host::mxSINGLE_CLASS, 4, 1, 2, 1, 1},
  };
  for (const RawFileCase& c : cases) {
    SCOPED_TRACE(c.format);
    host::MemoryHost host;
    BufferHeaderFields fields;
    fields.bufferFormat = c.format;
    fields.sizeX = c.sizeX;
    fields.sizeY = c.sizeY;
    fields.sizeZ = c.sizeZ;
    fields.sizeF = c.sizeF;
    fields.scalarPlanes = c.scalarPlanes;
    // Reads back as -3 below: taken as a signed 16-bit value, 0xFFFD is 65533 - 65536.
    fields.grid = 0xFFFD;
    DataBlockPlan plan;
    const testing::Bytes header = EncodeBufferHeader(fields);
    HeaderBytes headerBytes{};
    // Copies the whole encoded header, which must therefore be no longer than HeaderBytes.
    std::copy(header.begin(), header.end(), headerBytes.begin());
    // Rows and columns come from the library's own planning, so the shape checks below show that
    // the entry point follows the plan, not that the plan itself is right.
    ASSERT_EQ(PlanBufferData(ParseBufferHeader(headerBytes), plan), ErrorCode::kSuccess);
    std::vector<double> samples(std::size_t{plan.rows} * plan.columns);
    // Values stay within 0 to 250, so they fit every sample class here exactly, 8-bit included.
    // Since 37 and 251 share no factor, the first 251 samples all differ (sample 7 is 259 % 251 =
    // 8), and a shifted or swapped sample shows.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>((i * 37) % 251);
    const Bytes data = EncodeRawSamples(c.sampleClass, samples);
    TempFile file(BufferFile(fields, data));

    const host::CallOutcome outcome = LoadPath(host, file.Path());
    ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
    const host::mxArray* record = outcome.result;
    ExpectEveryFieldSetOnceWithItsKind(record);
    const host::mxArray* array = host::GetField(record, "Data");
    EXPECT_EQ(host::ClassOf(array), c.classId);
    EXPECT_EQ(host::mxGetM(array), plan.rows);
    EXPECT_EQ(host::mxGetN(array), plan.columns);
    // Has to hold before the comparison below, which reads data.size() bytes from the array.
    ASSERT_EQ(host::DataBytes(array), data.size());
    EXPECT_EQ(std::memcmp(host::mxGetData(array), data.data(), data.size()), 0);
    EXPECT_EQ(NumberOf(record, "IType"), c.format);
    EXPECT_EQ(NumberOf(record, "Grid"), -3);
    EXPECT_EQ(NumberOf(record, "Nx"), c.sizeX);
    EXPECT_EQ(NumberOf(record, "Ny"), c.sizeY);
    EXPECT_EQ(NumberOf(record, "Nz"), c.sizeZ);
    EXPECT_EQ(NumberOf(record, "Nf"), c.sizeF);
  }
}

}  // namespace
}  // namespace vexload
