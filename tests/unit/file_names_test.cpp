// File names as users give them: with blanks and with letters of any script.
// The host hands the library the name as UTF-8 text; on Windows it must be
// opened through the wide-character API, since the ANSI code page (1252 on a
// Western system) cannot spell Japanese or Greek names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/support/buffer_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::Bytes;

std::string TextOfUtf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// A folder of its own in the temporary directory, removed with its contents.
struct ScratchFolder {
  std::filesystem::path path = testing::UnusedTempPath("");
  ScratchFolder() { std::filesystem::create_directory(path); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

Bytes SmallImage() {
  testing::BufferHeaderFields fields;
  fields.bufferFormat = -4;  // uint16
  fields.sizeX = 3;
  fields.sizeY = 1;
  return testing::Concat(
      {testing::EncodeBufferHeader(fields), testing::EncodeRawSamples(testing::SampleClass::kUint16, {7, 8, 9})});
}

void WriteFile(const std::filesystem::path& path, const Bytes& contents) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  ASSERT_TRUE(out.good()) << "cannot write the test file";
}

TEST(FileNames, BlanksAndLettersOfAnyScriptOpenAndComeBackAsGiven) {
  const std::u8string names[] = {
      u8"scan with blanks.img",
      u8"データ ファイル.img",       // Japanese
      u8"δεδομένα μέτρησης.img",     // Greek
      u8"Messreihe Grüße 5 µm.img",  // Latin letters beyond ASCII
  };
  // Each name in a plain folder and in one named beyond ASCII too.
  ScratchFolder scratch;
  const std::filesystem::path named = scratch.path / std::filesystem::path(u8"測定 μετρήσεις");
  std::filesystem::create_directory(named);
  for (const std::filesystem::path& folder : {scratch.path, named}) {
    for (const std::u8string& name : names) {
      const std::filesystem::path path = folder / std::filesystem::path(name);
      const std::string text = TextOfUtf8(path.u8string());
      SCOPED_TRACE(text);
      WriteFile(path, SmallImage());
      host::MemoryHost host;
      const host::CallOutcome outcome = testing::LoadPath(host, text);
      if (outcome.errorRaised) {
        ADD_FAILURE() << outcome.errorMessage;
        continue;
      }
      EXPECT_EQ(testing::TextOf(outcome.result, "Source"), text);
      EXPECT_EQ(testing::ElementsOf(host::GetField(outcome.result, "Data")), (std::vector<double>{7, 8, 9}));
      host::mxDestroyArray(outcome.result);
    }
  }
}

TEST(FileNames, MissingFileOfAnyScriptCannotBeOpened) {
  ScratchFolder scratch;
  const std::string text = TextOfUtf8((scratch.path / std::filesystem::path(u8"存在しない.img")).u8string());
  host::MemoryHost host;
  const host::CallOutcome outcome = testing::LoadPath(host, text);
  ASSERT_TRUE(outcome.errorRaised);
  EXPECT_EQ(outcome.errorMessage, testing::ExpectedErrorMessage(1, "Unable to open file!"));
}

// A host that gives the path in the system's own encoding rather than UTF-8
// (Latin-1 bytes on Linux, ANSI text on Windows) still opens a name that is
// not valid UTF-8.
TEST(FileNames, NameInASingleByteEncodingOpensWhereTheSystemNamesFilesSo) {
  const std::string text = "caf\xE9.img";
#if defined(_WIN32)
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is not 1252";
  const std::filesystem::path name(L"caf\u00E9.img");
#elif defined(__APPLE__)
  GTEST_SKIP() << "macOS names files in UTF-8 only";
  const std::filesystem::path name(text);
#else
  const std::filesystem::path name(text);
#endif
  ScratchFolder scratch;
  WriteFile(scratch.path / name, SmallImage());
  const std::string folder = TextOfUtf8(scratch.path.u8string());
  host::MemoryHost host;
  const host::CallOutcome outcome = testing::LoadPath(host, folder + "/" + text);
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  host::mxDestroyArray(outcome.result);
}

}  // namespace
}  // namespace vexload
