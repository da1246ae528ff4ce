// The pool that large loads share: every piece runs once, each thread's
// scratch serves one piece at a time, a failure or a stop ends the work, a
// load takes only the idle workers within the thread budget, and loads from
// many threads at once never run more pieces at a time than the callers and
// the workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/worker_pool.h"
#include "tests/support/sanitizers.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexload {
namespace {

using namespace std::chrono_literals;

// The calling thread's scratch in these tests.
struct CallerScratch {
  alignas(std::max_align_t) unsigned char bytes[kPieceScratchBytes];
};

// Counts each piece's runs and the threads that ran them (by their scratch),
// and checks that no scratch serves two pieces at once.
struct CountedWork {
  explicit CountedWork(std::size_t pieces) : runs(pieces) {}
  std::vector<std::atomic<int>> runs;
  std::mutex mutex;
  std::set<void*> inUse;
  std::set<void*> seen;
  std::atomic<int> overlaps{0};
  std::atomic<int> unalignedScratch{0};
  std::atomic<int>* globalRunning = nullptr;
  std::atomic<int>* mostRunning = nullptr;
  std::atomic<std::size_t> failAt{SIZE_MAX};
  std::map<void*, std::vector<std::size_t>> piecesOfThread;  // in the order each thread ran them
  PieceOrder order = PieceOrder::kInTurn;
  CallerScratch caller;

  PieceWork Work() { return PieceWork{RunPiece, this, runs.size(), order}; }
  ErrorCode Run(std::size_t helpers) { return RunPieces(Work(), helpers, caller.bytes, StopCheck{}).code; }
  std::size_t Threads() {
    const std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }

  static Outcome RunPiece(void* context, std::size_t piece, void* scratch, const StopCheck&) {
    auto& work = *static_cast<CountedWork*>(context);
    if (reinterpret_cast<std::uintptr_t>(scratch) % alignof(std::max_align_t) != 0) ++work.unalignedScratch;
    {
      const std::lock_guard<std::mutex> lock(work.mutex);
      if (!work.inUse.insert(scratch).second) ++work.overlaps;
      work.seen.insert(scratch);
      work.piecesOfThread[scratch].push_back(piece);
    }
    // The whole scratch is the thread's own to write.
    std::memset(scratch, static_cast<int>(piece), kPieceScratchBytes);
    if (work.globalRunning != nullptr) {
      const int now = ++*work.globalRunning;
      int most = work.mostRunning->load();
      while (now > most && !work.mostRunning->compare_exchange_weak(most, now)) {
      }
    }
    ++work.runs[piece];
    // Long enough that the workers take part.
    std::this_thread::sleep_for(50us);
    if (work.globalRunning != nullptr) --*work.globalRunning;
    {
      const std::lock_guard<std::mutex> lock(work.mutex);
      work.inUse.erase(scratch);
    }
    return piece != work.failAt.load() ? Outcome() : Outcome(ErrorCode::kInvalidData);
  }
};

TEST(WorkerPoolTest, EveryPieceRunsOnceAndEachThreadsScratchServesOnePieceAtATime) {
  const struct {
    std::size_t pieces;
    std::size_t helpers;
  } cases[] = {{0, 3}, {1, 3}, {2, 0}, {7, 3}, {200, 3}, {64, 7}, {5, 15}, {3, 63}, {1000, 63}};
  for (const PieceOrder order : {PieceOrder::kInTurn, PieceOrder::kShares}) {
    for (const auto& shape : cases) {
      SCOPED_TRACE(std::to_string(shape.pieces) + " pieces, " + std::to_string(shape.helpers) + " helpers" +
                   (order == PieceOrder::kShares ? ", in shares" : ", in turn"));
      CountedWork counted(shape.pieces);
      counted.order = order;
      EXPECT_EQ(counted.Run(shape.helpers), ErrorCode::kSuccess);
      for (std::size_t piece = 0; piece < shape.pieces; ++piece) EXPECT_EQ(counted.runs[piece].load(), 1) << piece;
      EXPECT_EQ(counted.overlaps.load(), 0);
      EXPECT_EQ(counted.unalignedScratch.load(), 0);
      EXPECT_LE(counted.Threads(), shape.helpers + 1);
    }
  }
  EXPECT_LE(StartedWorkers(), kMostLoadThreads - 1);
}

// In shares each thread runs long runs of consecutive pieces, as a disk reads
// fastest: a thread leaves its run only to take the back half of the largest
// share left, so a run ends a few times for each thread, not at every piece.
// Threads that a busy machine starts late steal more often (59 breaks seen
// under Wine); dealt in turn, a run ends at nearly every piece (393).
TEST(WorkerPoolTest, InSharesEachThreadRunsLongRunsOfConsecutivePieces) {
  constexpr std::size_t kPieces = 400;
  CountedWork counted(kPieces);
  counted.order = PieceOrder::kShares;
  ASSERT_EQ(counted.Run(3), ErrorCode::kSuccess);
  std::size_t breaks = 0;
  for (const auto& [thread, pieces] : counted.piecesOfThread) {
    for (std::size_t i = 1; i < pieces.size(); ++i) breaks += pieces[i] != pieces[i - 1] + 1 ? 1 : 0;
  }
  EXPECT_LE(breaks, kPieces / 4) << counted.Threads() << " threads";
}

TEST(WorkerPoolTest, AFailedPieceEndsTheWork) {
  for (const PieceOrder order : {PieceOrder::kInTurn, PieceOrder::kShares}) {
    CountedWork counted(400);
    counted.order = order;
    counted.failAt = 3;
    EXPECT_EQ(counted.Run(3), ErrorCode::kInvalidData);
    int ran = 0;
    for (const std::atomic<int>& runs : counted.runs) ran += runs.load();
    EXPECT_LT(ran, 400);
    for (const std::atomic<int>& runs : counted.runs) EXPECT_LE(runs.load(), 1);
  }
}

TEST(WorkerPoolTest, TheCallerAsksTheStopCheckWhileItWaitsForAWorker) {
  // Piece 0 or 1 on the calling thread waits until a worker has the other,
  // which then runs until the stop check has been asked three times: twice
  // between the caller's pieces, then in its wait for the worker.
  struct Blocking {
    std::atomic<bool> workerStarted{false};
    std::atomic<int> asked{0};
    std::atomic<bool> timedOut{false};
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> askedElsewhere{false};
    CallerScratch callerScratch;
  } blocking;
  const auto runPiece = [](void* context, std::size_t, void* scratch, const StopCheck&) -> Outcome {
    auto& state = *static_cast<Blocking*>(context);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    if (scratch == state.callerScratch.bytes) {
      while (!state.workerStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
      return Outcome();
    }
    state.workerStarted = true;
    while (state.asked < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
    if (state.asked < 3) state.timedOut = true;
    return Outcome();
  };
  const StopCheck stop{[](void* context) {
                         auto& state = *static_cast<Blocking*>(context);
                         if (std::this_thread::get_id() != state.caller) state.askedElsewhere = true;
                         return ++state.asked >= 3;
                       },
                       &blocking};
  EXPECT_EQ(RunPieces(PieceWork{runPiece, &blocking, 2}, 1, blocking.callerScratch.bytes, stop), ErrorCode::kStopped);
  EXPECT_TRUE(blocking.workerStarted);
  EXPECT_FALSE(blocking.timedOut);
  EXPECT_FALSE(blocking.askedElsewhere);
}

TEST(WorkerPoolTest, ALoadThatFindsEveryWorkerBusyRunsOnItsCallingThreadAlone) {
  {
    CountedWork warmUp(64);
    ASSERT_EQ(warmUp.Run(3), ErrorCode::kSuccess);
  }
  const std::size_t workers = StartedWorkers();
  ASSERT_GE(workers, 3u);
  // One load holds every worker and its calling thread until released.
  struct Holding {
    std::atomic<std::size_t> started{0};
    std::atomic<bool> release{false};
  } holding;
  const auto hold = [](void* context, std::size_t, void*, const StopCheck&) -> Outcome {
    auto& state = *static_cast<Holding*>(context);
    ++state.started;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!state.release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
    return Outcome();
  };
  std::thread holder([&] {
    CallerScratch scratch;
    RunPieces(PieceWork{hold, &holding, workers + 1}, workers, scratch.bytes, StopCheck{});
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (holding.started < workers + 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(holding.started.load(), workers + 1);

  CountedWork alone(50);
  EXPECT_EQ(alone.Run(3), ErrorCode::kSuccess);
  EXPECT_EQ(alone.Threads(), 1u);
  holding.release = true;
  holder.join();
}

TEST(WorkerPoolTest, ThreadsReadingOnTheirOwnTakeSlotsOfTheBudget) {
  {
    CountedWork warmUp(64);
    ASSERT_EQ(warmUp.Run(7), ErrorCode::kSuccess);
  }
  ASSERT_GE(StartedWorkers(), 3u);
  // A budget of 4 threads: with four other loads reading, none for helpers;
  // with one, at most two.
  for (const std::size_t others : {4, 1}) {
    SCOPED_TRACE(std::to_string(others) + " loads reading on their own");
    std::vector<std::unique_ptr<CallerSlot>> slots;
    for (std::size_t i = 0; i < others; ++i) slots.push_back(std::make_unique<CallerSlot>());
    CountedWork counted(200);
    EXPECT_EQ(counted.Run(3), ErrorCode::kSuccess);
    EXPECT_LE(counted.Threads(), others == 4 ? 1u : 3u);
  }
}

TEST(WorkerPoolTest, WorkersLeaveALoadOnceOtherLoadsFillItsBudget) {
  {
    CountedWork warmUp(64);
    ASSERT_EQ(warmUp.Run(3), ErrorCode::kSuccess);
  }
  ASSERT_GE(StartedWorkers(), 3u);
  // A load of a budget of 4 threads runs on its workers until four other
  // loads begin to read on their own: from then on each worker may finish
  // the piece it took, and start at most one more that it took before it saw
  // them, and leaves the rest to the calling thread. Each piece takes 300 us
  // of the clock. The workers hold their first pieces until the other loads
  // have begun, and the calling thread begins them once a worker has taken
  // part, so that however the machine schedules the threads (Wine's sleeps
  // are short, a busy machine starts some threads late) the crowding comes
  // while most pieces are still to run.
  struct Crowding {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> crowded{false};
    std::vector<std::unique_ptr<CallerSlot>> others;
    std::mutex mutex;
    std::map<std::thread::id, int> piecesAfter;  // pieces each thread began once crowded
    std::set<std::thread::id> before;
    CallerScratch scratch;
  } crowding;
  const auto runPiece = [](void* context, std::size_t, void* scratch, const StopCheck&) -> Outcome {
    auto& state = *static_cast<Crowding*>(context);
    const std::thread::id self = std::this_thread::get_id();
    const bool onCaller = scratch == state.scratch.bytes;
    const auto waitFor = [](const auto& condition) {
      const auto deadline = std::chrono::steady_clock::now() + 2s;
      while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50us);
    };
    const auto workerBegan = [&state] {
      const std::lock_guard<std::mutex> lock(state.mutex);
      return !state.before.empty();
    };
    if (onCaller && !state.crowded) {
      waitFor(workerBegan);
      // Four loads begin.
      for (int i = 0; i < 4; ++i) state.others.push_back(std::make_unique<CallerSlot>());
      state.crowded = true;
    }
    const bool crowded = state.crowded;
    {
      const std::lock_guard<std::mutex> lock(state.mutex);
      if (crowded) {
        ++state.piecesAfter[self];
      } else {
        state.before.insert(self);
      }
    }
    if (!onCaller && !crowded) waitFor([&state] { return state.crowded.load(); });
    const auto end = std::chrono::steady_clock::now() + 300us;
    while (std::chrono::steady_clock::now() < end) {
    }
    return Outcome();
  };
  EXPECT_EQ(RunPieces(PieceWork{runPiece, &crowding, 400}, 3, crowding.scratch.bytes, StopCheck{}),
            ErrorCode::kSuccess);
  // Only workers began pieces before: the calling thread's first piece began the other loads.
  EXPECT_FALSE(crowding.before.empty()) << "no worker took part before the other loads began";
  for (const auto& [thread, pieces] : crowding.piecesAfter) {
    if (thread != crowding.caller) {
      EXPECT_LE(pieces, 1) << "a worker stayed on a load over its budget";
    }
  }
  EXPECT_GT(crowding.piecesAfter[crowding.caller], 300);
}

TEST(WorkerPoolTest, LoadsOnManyThreadsRunNoMorePiecesAtOnceThanTheCallersAndTheWorkers) {
  constexpr int kCallers = 8;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> mistakes{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        CountedWork counted(40);
        counted.globalRunning = &running;
        counted.mostRunning = &most;
        if (counted.Run(7) != ErrorCode::kSuccess) ++mistakes;
        for (const std::atomic<int>& runs : counted.runs) {
          if (runs.load() != 1) ++mistakes;
        }
        if (counted.overlaps.load() != 0) ++mistakes;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(mistakes.load(), 0);
  EXPECT_LE(static_cast<std::size_t>(most.load()), kCallers + StartedWorkers());
}

TEST(WorkerPoolTest, AChildProcessAfterForkStartsAPoolOfItsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no fork()";
#else
  if (testing::kUnderThreadSanitizer) GTEST_SKIP() << testing::kNoForkUnderThreadSanitizer;
  {
    CountedWork warmUp(64);
    ASSERT_EQ(warmUp.Run(3), ErrorCode::kSuccess);
  }
  ASSERT_GT(StartedWorkers(), 0u);
  // The child answers through a pipe: under a leak checker its exit status
  // also tells of the parent's thread states, which the child cannot free.
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's workers are not in the child: its loads still finish.
    CountedWork counted(64);
    const bool done = StartedWorkers() == 0 && counted.Run(3) == ErrorCode::kSuccess;
    int ran = 0;
    for (const std::atomic<int>& runs : counted.runs) ran += runs.load();
    const char verdict = done && ran == 64 ? 'y' : 'n';
    _exit(write(answer[1], &verdict, 1) == 1 ? 0 : 1);
  }
  close(answer[1]);
  char verdict = 0;
  EXPECT_EQ(read(answer[0], &verdict, 1), 1);
  close(answer[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(verdict, 'y');
#endif
}

// Loads that other threads of the parent read at the fork are not in the
// child: their slots would fill its budget forever, leaving every load of the
// child on its calling thread alone.
TEST(WorkerPoolTest, AChildForkedWhileOtherThreadsReadHasTheWholeBudget) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no fork()";
#else
  if (testing::kUnderThreadSanitizer) GTEST_SKIP() << testing::kNoForkUnderThreadSanitizer;
  {
    CountedWork warmUp(64);
    ASSERT_EQ(warmUp.Run(3), ErrorCode::kSuccess);
  }
  std::atomic<bool> reading{false};
  std::atomic<bool> release{false};
  std::thread others([&] {
    std::vector<std::unique_ptr<CallerSlot>> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(std::make_unique<CallerSlot>());
    reading = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (!reading) std::this_thread::sleep_for(1ms);
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  if (child == 0) {
    // A budget of 4 threads: the calling thread's first piece waits until a
    // worker has run one.
    struct Waiting {
      std::atomic<bool> workerRan{false};
      std::atomic<bool> waited{false};
      CallerScratch scratch;
    } waiting;
    const auto runPiece = [](void* context, std::size_t, void* scratch, const StopCheck&) -> Outcome {
      auto& state = *static_cast<Waiting*>(context);
      if (scratch != state.scratch.bytes) {
        state.workerRan = true;
      } else if (!state.waited.exchange(true)) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!state.workerRan && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
      }
      return Outcome();
    };
    const bool done = RunPieces(PieceWork{runPiece, &waiting, 8}, 3, waiting.scratch.bytes, StopCheck{}).Succeeded();
    const char verdict = done && waiting.workerRan ? 'y' : 'n';
    _exit(write(answer[1], &verdict, 1) == 1 ? 0 : 1);
  }
  release = true;
  others.join();
  ASSERT_GE(child, 0);
  close(answer[1]);
  char verdict = 0;
  EXPECT_EQ(read(answer[0], &verdict, 1), 1);
  close(answer[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(verdict, 'y') << "no worker of the child ran a piece: the parent's readers kept its budget";
#endif
}

TEST(WorkerPoolTest, AThreadCountIsAWholeNumberFromOneAndZeroIsTheMachinesDefault) {
  const struct {
    const char* text;
    unsigned count;  // 0: no count
  } cases[] = {{"3", 3},  {"1", 1},  {"64", 64},  {"1000", kMostLoadThreads}, {"0", 0}, {"", 0}, {"two", 0}, {"4x", 0},
               {"-2", 0}, {" 5", 0}, {nullptr, 0}};
  const unsigned machineDefault = DefaultLoadThreads();
  EXPECT_GE(machineDefault, 1u);
  EXPECT_LE(machineDefault, kDefaultLoadThreads);
  for (const auto& threads : cases) {
    SCOPED_TRACE(threads.text == nullptr ? "none" : threads.text);
    EXPECT_EQ(ThreadCountOfText(threads.text), threads.count);
    ReadContext context;
    context.threads = ThreadCountOfText(threads.text);
    EXPECT_EQ(ThreadsOf(context), threads.count == 0 ? machineDefault : threads.count);
  }
  ReadContext many;
  many.threads = 500;
  EXPECT_EQ(ThreadsOf(many), kMostLoadThreads);
}

}  // namespace
}  // namespace vexload
