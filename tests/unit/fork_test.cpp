// A process forked after the library's pool has started (Python's
// multiprocessing, a shell's fork of a worker) loads and reads on threads of
// its own, again and again, as its parent does.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "core/worker_pool.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/sanitizers.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

#ifndef _WIN32

// Every column of the opened file, as bytes; empty when a read fails.
std::string OpenedColumns(const std::string& path) {
  OpenedFile opened;
  if (OpenFile(path.c_str(), opened, testing::Context()) != ErrorCode::kSuccess) return "";
  const ImageGeometry geometry = GeometryOf(opened);
  if (CheckColumns(opened, 0, geometry.columns) != ErrorCode::kSuccess) return "";
  std::string bytes(geometry.rows * geometry.columns * ElementSize(geometry.kind), '\0');
  const DataView view{bytes.data(), geometry.rows, geometry.columns, geometry.kind};
  return ReadColumns(opened, 0, view, testing::Context()) == ErrorCode::kSuccess ? bytes : "";
}

// Waits up to timeoutSeconds for the child's one-byte verdict; a child that
// hangs is killed and gives none.
char VerdictOf(pid_t child, int answer, int timeoutSeconds) {
  pollfd ready{answer, POLLIN, 0};
  char verdict = 0;
  if (poll(&ready, 1, timeoutSeconds * 1000) != 1 || read(answer, &verdict, 1) != 1) {
    kill(child, SIGKILL);
    verdict = 0;
  }
  close(answer);
  int status = 0;
  waitpid(child, &status, 0);
  return verdict;
}

#endif

TEST(ForkedChild, LoadsAndReadsOnThreadsAgainAndAgainAfterTheParentsPoolStarted) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no fork()";
#else
  if (testing::kUnderThreadSanitizer) GTEST_SKIP() << testing::kNoForkUnderThreadSanitizer;
  // Every raw and packed block of the seeds in pieces of 13 bytes on four
  // threads, so that each load and read hands pieces to the pool.
  const testing::LoadThreadsForTest threads(4, 1, 13);
  std::vector<std::unique_ptr<testing::TempFile> > files;
  std::vector<std::string> loads;
  std::vector<std::string> reads;
  for (const seeds::SeedFile& seed : seeds::MakeSeedFiles()) {
    files.push_back(std::make_unique<testing::TempFile>(seed.contents));
    loads.push_back(testing::LoadedOutcome(files.back()->Path()));
    reads.push_back(OpenedColumns(files.back()->Path()));
  }
  ASSERT_GT(StartedWorkers(), 0u);
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(answer[0]);
    bool same = true;
    for (int round = 0; round < 5 && same; ++round) {
      for (std::size_t f = 0; f < files.size() && same; ++f) {
        same = testing::LoadedOutcome(files[f]->Path()) == loads[f] && OpenedColumns(files[f]->Path()) == reads[f];
      }
    }
    const char verdict = same && StartedWorkers() > 0 ? 'y' : 'n';
    _exit(write(answer[1], &verdict, 1) == 1 ? 0 : 1);
  }
  close(answer[1]);
  EXPECT_EQ(VerdictOf(child, answer[0], 60), 'y') << "no verdict: the child hung, or it loaded otherwise";
#endif
}

}  // namespace
}  // namespace vexload
