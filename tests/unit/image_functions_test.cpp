// vexfinfo and vexread through their MEX entries in the memory host: on every
// seed and damaged file, the fields of vexfinfo are those of vexload but
// Data, every image vexread gives is its columns of vexload's Data, no array
// is asked for beyond what the file's bytes can fill and none is left behind;
// and the calls that read no file.
#include "host/mex/image_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/mex/entry_point.h"
#include "tests/support/damaged_files.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;

// One field's class, shape and bytes.
std::string FieldBytes(const host::mxArray* value) {
  if (value == nullptr) return "(unset)";
  std::string text = std::to_string(static_cast<int>(host::ClassOf(value))) + " " +
                     std::to_string(host::mxGetM(value)) + "x" + std::to_string(host::mxGetN(value)) + " ";
  if (host::KindOf(value) == host::ArrayKind::kChar) return text + host::CharText(value);
  const auto* bytes = static_cast<const char*>(host::mxGetData(value));
  return text + std::string(bytes, host::DataBytes(value));
}

struct Call {
  host::CallOutcome outcome;
  std::vector<host::mxArray*> outputs;
};

host::CallOutcome CallWith(host::MemoryHost& host, host::MexFunction function, const std::string& path,
                           const std::vector<double>& numbers, int outputs = 1) {
  host::mxArray* text = host::mxCreateString(path.c_str());
  host::mxArray* chosen = host::mxCreateDoubleMatrix_730(1, numbers.size(), host::mxREAL);
  if (!numbers.empty()) std::memcpy(host::mxGetPr(chosen), numbers.data(), numbers.size() * sizeof(double));
  std::vector<const host::mxArray*> arguments{text};
  if (function == &ReadImagesFunction) arguments.push_back(chosen);
  host::CallOutcome outcome = host::CallMex(host, function, arguments, outputs);
  host::mxDestroyArray(text);
  host::mxDestroyArray(chosen);
  return outcome;
}

TEST(ImageFunctions, OnEverySeedAndDamagedFileTheyGiveWhatVexloadGives) {
  std::size_t compared = 0;
  std::size_t imagesRead = 0;
  for (const seeds::DamagedFile& file : seeds::MakeDamagedFiles()) {
    SCOPED_TRACE(file.name);
    const testing::TempFile written(file.contents);
    host::MemoryHost host;
    host::CallOutcome loaded = testing::LoadPath(host, written.Path());
    host::CallOutcome info = CallWith(host, &FileInfoFunction, written.Path(), {});
    if (loaded.errorRaised) {
      // The header's errors are vexload's; a damaged data block opens.
      if (info.errorRaised) {
        ASSERT_EQ(info.errorIdentifier, loaded.errorIdentifier);
        ASSERT_EQ(info.errorMessage, loaded.errorMessage);
      } else {
        ASSERT_TRUE(loaded.errorIdentifier == "vexload:invalidData" || loaded.errorIdentifier == "vexload:unknownError")
            << loaded.errorIdentifier;
        host::mxDestroyArray(info.result);
      }
      continue;
    }
    ASSERT_FALSE(info.errorRaised) << info.errorMessage;
    ASSERT_EQ(info.arraysLeftToHost, 0u);
    std::vector<std::string> names = host::FieldNames(loaded.result);
    names.erase(names.begin() + 2);  // Data
    ASSERT_EQ(host::FieldNames(info.result), names);
    for (const std::string& name : names) {
      ASSERT_EQ(FieldBytes(host::GetField(info.result, name.c_str())),
                FieldBytes(host::GetField(loaded.result, name.c_str())))
          << name;
    }
    host::mxDestroyArray(info.result);

    const host::mxArray* data = host::GetField(loaded.result, "Data");
    const std::size_t rows = host::mxGetM(data);
    const auto ny = static_cast<std::size_t>(testing::NumberOf(loaded.result, "Ny"));
    const std::size_t images = ny == 0 ? 0 : host::mxGetN(data) / ny;
    const std::size_t columnBytes = host::mxGetN(data) == 0 ? 0 : host::DataBytes(data) / host::mxGetN(data);
    for (std::size_t k = 0; k < std::min<std::size_t>(images, 8); ++k) {
      host::CallOutcome read = CallWith(host, &ReadImagesFunction, written.Path(), {static_cast<double>(k + 1)});
      ASSERT_FALSE(read.errorRaised) << read.errorMessage;
      ASSERT_EQ(read.arraysLeftToHost, 0u);
      const auto* expected = static_cast<const char*>(host::mxGetData(data)) + k * ny * columnBytes;
      ASSERT_EQ(host::ClassOf(read.result), host::ClassOf(data));
      ASSERT_EQ(host::mxGetM(read.result), rows);
      ASSERT_EQ(host::mxGetN(read.result), ny);
      ASSERT_EQ(std::string(static_cast<const char*>(host::mxGetData(read.result)), host::DataBytes(read.result)),
                std::string(expected, ny * columnBytes));
      host::mxDestroyArray(read.result);
      ++imagesRead;
    }
    host::mxDestroyArray(loaded.result);
    ++compared;
  }
  EXPECT_GT(compared, 100u);
  EXPECT_GT(imagesRead, compared);
}

// A damaged file's images: those before the damage, or vexload's error; the
// host is never asked for more than the file's bytes can fill (deflate: at
// most 1032 bytes of output a byte), and no array stays behind.
TEST(ImageFunctions, ReadsOfDamagedFilesAskForNoMoreThanTheirBytesCanFill) {
  std::size_t refused = 0;
  for (const seeds::DamagedFile& file : seeds::MakeDamagedFiles()) {
    SCOPED_TRACE(file.name);
    const testing::TempFile written(file.contents);
    host::MemoryHost host;
    for (const std::vector<double>& numbers : {std::vector<double>{1}, {1, 2, 3}, {3, 1}, {100000}}) {
      host::CallOutcome read = CallWith(host, &ReadImagesFunction, written.Path(), numbers);
      if (read.errorRaised) {
        ++refused;
        ASSERT_EQ(read.result, nullptr);
        ASSERT_EQ(read.arraysLeftToHost, 0u);
        ASSERT_TRUE(read.errorIdentifier.rfind("vexload:", 0) == 0 || read.errorIdentifier == "vexread:badIndex")
            << read.errorIdentifier;
      } else {
        host::mxDestroyArray(read.result);
      }
    }
    ASSERT_LE(host.largestNumericRequest, std::max<std::uint64_t>(64, 1032 * file.contents.size()));
    ASSERT_EQ(host::LiveArrayCount(host), 0u);
  }
  EXPECT_GT(refused, 100u);
}

TEST(ImageFunctions, CallsThatReadNoFile) {
  host::MemoryHost host;
  EXPECT_EQ(host::CallMex(host, &FileInfoFunction, {}).evaluatedCommands, std::vector<std::string>{"help vexfinfo"});
  EXPECT_EQ(host::CallMex(host, &ReadImagesFunction, {}).evaluatedCommands, std::vector<std::string>{"help vexread"});
  host::mxArray* number = host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL);
  host::mxArray* name = host::mxCreateString("no such file.img");
  struct Case {
    host::MexFunction function;
    std::vector<const host::mxArray*> arguments;
    int outputs;
    const char* identifier;
  };
  const Case cases[] = {
      {&FileInfoFunction, {number}, 1, "vexfinfo:notText"},
      {&ReadImagesFunction, {number, number}, 1, "vexread:notText"},
      {&FileInfoFunction, {name}, 3, "vexfinfo:tooManyOutputs"},
      {&ReadImagesFunction, {name, number}, 2, "vexread:tooManyOutputs"},
      {&ReadImagesFunction, {name, name}, 1, "vexread:badIndex"},
      {&FileInfoFunction, {name}, 2, "vexload:openFailed"},
      {&ReadImagesFunction, {name, number}, 1, "vexload:openFailed"},
  };
  for (const Case& call : cases) {
    SCOPED_TRACE(call.identifier);
    const host::CallOutcome outcome = host::CallMex(host, call.function, call.arguments, call.outputs);
    EXPECT_TRUE(outcome.errorRaised);
    EXPECT_EQ(outcome.errorIdentifier, call.identifier);
    EXPECT_EQ(outcome.result, nullptr);
  }
  host::mxDestroyArray(number);
  host::mxDestroyArray(name);
}

}  // namespace
}  // namespace vexload
