// Loads on several threads at once, each through its own host, give what one
// load alone gives: the library keeps no state between calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

// What a load returns, in a form that outlives its host.
struct LoadedBytes {
  std::string identifier;
  std::string data;
  std::string attributes;
  std::string comment;

  bool operator==(const LoadedBytes&) const = default;
};

LoadedBytes LoadOnce(const std::string& path) {
  host::MemoryHost host;
  const host::CallOutcome outcome = testing::LoadPath(host, path);
  LoadedBytes loaded{outcome.errorIdentifier, {}, {}, {}};
  if (outcome.result == nullptr) return loaded;
  const host::mxArray* data = host::GetField(outcome.result, "Data");
  loaded.data.assign(static_cast<const char*>(host::mxGetData(data)), host::DataBytes(data));
  loaded.attributes = testing::TextOf(outcome.result, "Attributes");
  loaded.comment = testing::TextOf(outcome.result, "Comment1");
  host::mxDestroyArray(outcome.result);
  return loaded;
}

// Loads of every packing on kThreads threads at once, kRounds times each,
// against one load of each on this thread alone; with pieceBytes every raw
// and packed block is read on the library's threads too, in pieces of that
// many bytes, so that the loads share the pool.
void LoadEveryPackingAtOnce(std::uint64_t pieceBytes) {
  // Every packing of both header kinds, each file with its attribute block.
  std::vector<std::unique_ptr<testing::TempFile>> files;
  std::vector<LoadedBytes> expected;
  {
    const testing::LoadThreadsForTest oneThread(1);
    for (const seeds::SeedFile& seed : seeds::MakeSeedFiles()) {
      files.push_back(std::make_unique<testing::TempFile>(seed.contents));
      expected.push_back(LoadOnce(files.back()->Path()));
    }
  }
  const testing::LoadThreadsForTest settings(pieceBytes == 0 ? 1 : 4, pieceBytes == 0 ? 0 : 1, pieceBytes);
  constexpr int kThreads = 8;
  constexpr int kRounds = 5;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread starts at another file, so different files load at once.
        for (std::size_t i = 0; i < files.size(); ++i) {
          const std::size_t f = (i + static_cast<std::size_t>(t) * 3) % files.size();
          if (!(LoadOnce(files[f]->Path()) == expected[f])) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
  // The seeds load, so the comparison is of real data.
  EXPECT_GT(expected.size(), 10u);
  EXPECT_TRUE(expected.front().identifier.empty());
}

TEST(ConcurrentLoads, ThreadsLoadingEveryPackingAtOnceGetWhatOneLoadGets) { LoadEveryPackingAtOnce(0); }

TEST(ConcurrentLoads, LoadsSharingThePoolAtOnceGetWhatOneLoadGets) { LoadEveryPackingAtOnce(13); }

}  // namespace
}  // namespace vexload
