// The library's one pool of worker threads, which large loads share.
//
// How the pool shares itself: it holds at most the read context's thread
// count less one workers, started on the first load that asks for them. That
// count is a budget of threads for all the loads of the process together: every thread reading a data block takes one
// slot of it, the callers (each works its own share, always) and the workers that help them. A load takes only workers
// that are idle and fit in the slots left, none when every slot is taken, and a worker leaves a load's remaining pieces
// to the others when more threads read than the budget, as when other callers begin loads. So however many threads load
// at once (Python threads, Dask), no more threads read than the callers or the budget, whichever is more: eight callers
// loading at once read as eight loads on one thread each.
//
// A worker only runs the pieces of work it is handed: it calls no host API,
// allocates nothing and keeps nothing of a call once it is done. The pool
// holds no state of any call beyond the pieces it is running. A child process
// after fork() starts from a new pool, with none of its parent's workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vexload/vexload.h"

namespace vexload {

// Scratch memory that each thread running pieces brings along: a worker's
// lies on its own stack, the calling thread's is the caller's to give.
inline constexpr std::size_t kPieceScratchBytes = 64 * 1024;

// pieceCount pieces; runPiece(context, piece, scratch, stop) does one of them
// and returns its outcome, a failure ending the work. scratch is the running
// thread's own kPieceScratchBytes, aligned for any type, which no other piece
// uses at the same time (on the calling thread: what the caller gave). stop
// is the caller's stop check on the calling thread and none on a worker,
// which must not ask the caller's.
// How the pieces go to the threads: taken in turn from the first on, or in
// contiguous shares, one a thread, each taken from its front, a thread whose
// share is done taking the back half of the largest share left. Shares keep
// each thread's reads of a file long and sequential, which a disk serves as
// fast as one reader even when its bytes are not cached.
enum class PieceOrder { kInTurn, kShares };

struct PieceWork {
  Outcome (*runPiece)(void* context, std::size_t piece, void* scratch, const StopCheck& stop) = nullptr;
  void* context = nullptr;
  std::size_t pieceCount = 0;
  PieceOrder order = PieceOrder::kInTurn;
};

// A thread reading a data block, for the budget: held while it reads.
struct CallerSlot {
  CallerSlot();
  ~CallerSlot();
  CallerSlot(const CallerSlot&) = delete;
  CallerSlot& operator=(const CallerSlot&) = delete;
};

// Every read of a data block runs here, so that it takes its slot of the
// thread budget (a CallerSlot) in one place, whatever its packing: the
// pieces run on the calling thread and on up to `helpers` idle workers
// (helpers + 1 is the budget of threads it may keep reading, see above), and
// it returns once no worker runs any of them any more. Waiting for the
// workers, the calling thread asks the stop check every 50 ms, and between
// its own pieces; a stop lets each worker finish the piece it is in. The
// outcome is the first failed piece's, kStopped for a stop, else success.
Outcome RunPieces(const PieceWork& work, std::size_t helpers, void* callerScratch, const StopCheck& stop);

// One piece, run(stop), on the calling thread alone: a read that one
// thread does, in the budget.
template <typename Run>
Outcome RunOnCallingThread(Run&& run, const StopCheck& stop) {
  const PieceWork work{[](void* context, std::size_t, void*, const StopCheck& asked) {
                         return (*static_cast<std::remove_reference_t<Run>*>(context))(asked);
                       },
                       &run, 1};
  return RunPieces(work, 0, nullptr, stop);
}

// Workers the pool has started so far; it never has more than
// kMostLoadThreads - 1.
std::size_t StartedWorkers();

// The threads a read of the context may use, the calling thread included:
// its count, or the default, at most kMostLoadThreads.
unsigned ThreadsOf(const ReadContext& context);

// The threads a read of arrayBytes takes, the one place a read's count is
// decided: with the context's parallelMinimumBytes, all of ThreadsOf from that
// size on; by default one more thread for each bytesPerThread of array, so
// that every thread has enough to do to pay for itself. 1 where several
// threads cannot read the source at once.
unsigned ThreadsForArray(const ReadContext& context, bool positionedSource, std::uint64_t arrayBytes,
                         std::uint64_t bytesPerThread);

}  // namespace vexload
