// The library's one pool of worker threads, which large loads share.
//
// How the pool shares itself: it holds at most the configured thread count
// less one workers, started on the first load that asks for them. The
// configured count is a budget of threads for all the loads of the process
// together: every thread reading a data block takes one slot of it, the
// callers (each works its own share, always) and the workers that help them.
// A load takes only workers that are idle and fit in the slots left, none
// when every slot is taken, and a worker leaves a load's remaining pieces to
// the others when more threads read than the budget, as when other callers
// begin loads. So however many threads load at once (Python threads, Dask),
// no more threads read than the callers or the budget, whichever is more:
// eight callers loading at once read as eight loads on one thread each.
//
// A worker only runs the pieces of work it is handed: it calls no host API,
// allocates nothing and keeps nothing of a call once it is done. The pool
// holds no state of any call beyond the pieces it is running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stop_check.h"

namespace vexload {

// The caller's StopCheck is polled on the calling thread only; with no
// function nothing stops the work.

// Scratch memory that each thread running pieces brings along: a worker's
// lies on its own stack, the calling thread's is the caller's to give.
inline constexpr std::size_t kPieceScratchBytes = 64 * 1024;

// pieceCount pieces; runPiece(context, piece, scratch) does one of them and
// returns false when it failed, which ends the work. scratch is the running
// thread's own kPieceScratchBytes, aligned for any type, which no other piece
// uses at the same time (on the calling thread: what the caller gave).
struct PieceWork {
  bool (*runPiece)(void* context, std::size_t piece, void* scratch) = nullptr;
  void* context = nullptr;
  std::size_t pieceCount = 0;
};

enum class PieceOutcome : std::uint8_t {
  kDone,     // every piece ran and none failed
  kFailed,   // a piece failed; pieces not yet begun were left out
  kStopped,  // the stop check asked to stop; pieces not yet begun were left out
};

// A thread reading a data block on its own, for the budget: held while it reads.
struct CallerSlot {
  CallerSlot();
  ~CallerSlot();
  CallerSlot(const CallerSlot&) = delete;
  CallerSlot& operator=(const CallerSlot&) = delete;
};

// Runs the pieces on the calling thread and on up to `helpers` idle workers
// (helpers + 1 is the budget of threads it may keep reading, see above),
// and returns once no worker runs any of them any more. Waiting for the
// workers, the calling thread asks the stop check every 50 ms, and between
// its own pieces; a stop lets each worker finish the piece it is in.
PieceOutcome RunPieces(const PieceWork& work, std::size_t helpers, void* callerScratch, StopCheck stop = {});

// Workers the pool has started so far; it never has more than
// kMostLoadThreads - 1.
std::size_t StartedWorkers();

// Threads one large load may use, the calling thread included: the count
// given to SetLoadThreads; else the environment variable VEXLOAD_THREADS (a
// whole number from 1), read at each call so that a host can change it
// between loads; else the default, the machine's cores up to kDefaultLoadThreads.
// 1 reads every file on the calling thread alone.
inline constexpr unsigned kDefaultLoadThreads = 8;
inline constexpr unsigned kMostLoadThreads = 64;
unsigned LoadThreads();
// 0 returns to the environment variable or the default; counts above
// kMostLoadThreads are taken as that.
void SetLoadThreads(unsigned count);

}  // namespace vexload
