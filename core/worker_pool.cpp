#include "core/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace vexload {

namespace {

constexpr auto kStopPollInterval = std::chrono::milliseconds(50);

// The pieces [next, end) of one share.
struct Share {
  std::size_t next = 0;
  std::size_t end = 0;
};

// One call of RunPieces; it lives on the caller's stack, and the caller
// returns only once no worker holds it any more.
struct Job {
  const PieceWork* work = nullptr;
  // Threads the load may keep busy, its calling thread included.
  std::size_t slots = 1;
  std::atomic<std::size_t> nextPiece{0};  // taken in turn
  // In shares: one a thread that may take part, under shareMutex; the shares
  // from claimedShares on have no thread yet.
  std::mutex shareMutex;
  std::array<Share, kMostLoadThreads> shares;
  std::size_t shareCount = 0;
  std::size_t claimedShares = 0;
  std::atomic<bool> failed{false};
  Outcome failure;  // the first failed piece's, written by the thread that set failed
  std::atomic<bool> cancelled{false};
  std::size_t attached = 0;  // under Pool::mutex: workers that hold or may take one of its tickets
};

struct Ticket {
  Job* job = nullptr;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable ticketsPosted;
  std::condition_variable helperDone;
  std::vector<Ticket> tickets;  // offered to any idle worker
  // Never destroyed, since a thread still joinable may not be: a library that
  // stays loaded keeps its pool until the process ends.
  std::vector<std::thread>* threads = new std::vector<std::thread>();
  std::size_t workers = 0;  // started and not ended
  std::size_t busy = 0;     // holding a ticket
  bool shuttingDown = false;
  // In a child process: the parent's pool, kept and never used again.
  Pool* parent = nullptr;
};

// The pool of this process. A child process after fork() gets a new one:
// the parent's, its workers, its locks and the waits on them are not the
// child's to use (see ForgetPoolInChild).
std::atomic<Pool*> startedPool{nullptr};
// The threads that read a data block now: the callers (CallerSlot) and the
// workers that hold a ticket. A worker leaves its load's pieces to the others
// while there are more than the load's slots.
std::atomic<std::size_t> callersReading{0};
std::atomic<std::size_t> workersBusy{0};
// This thread's own CallerSlots, which a child process it forks keeps.
thread_local std::size_t slotsOfThisThread = 0;

std::size_t ThreadsReading() {
  return callersReading.load(std::memory_order_relaxed) + workersBusy.load(std::memory_order_relaxed);
}

constexpr std::size_t kNoShare = SIZE_MAX;

// Splits the pieces into the shares of the threads that may take part.
void DealShares(Job& job, std::size_t threads) {
  const std::size_t count = job.work->pieceCount;
  job.shareCount = std::clamp<std::size_t>(threads, 1, std::min<std::size_t>(count, job.shares.size()));
  for (std::size_t i = 0; i < job.shareCount; ++i) {
    job.shares[i] = Share{count * i / job.shareCount, count * (i + 1) / job.shareCount};
  }
}

// The next piece of this thread's share (a share with no thread yet, at
// first), else of the back half of the largest share left, which becomes the
// thread's own; false when no piece is left.
bool TakeSharedPiece(Job& job, std::size_t& mine, std::size_t& piece) {
  const std::lock_guard<std::mutex> lock(job.shareMutex);
  if ((mine == kNoShare || job.shares[mine].next == job.shares[mine].end) && job.claimedShares < job.shareCount) {
    mine = job.claimedShares++;
  }
  if (mine != kNoShare && job.shares[mine].next < job.shares[mine].end) {
    piece = job.shares[mine].next++;
    return true;
  }
  Share* largest = nullptr;
  for (std::size_t i = 0; i < job.shareCount; ++i) {
    Share& share = job.shares[i];
    if (largest == nullptr || share.end - share.next > largest->end - largest->next) largest = &share;
  }
  if (largest == nullptr || largest->next == largest->end) return false;
  if (mine == kNoShare) {  // more threads than shares: one piece at a time
    piece = --largest->end;
    return true;
  }
  const std::size_t taken = (largest->end - largest->next + 1) / 2;
  largest->end -= taken;
  job.shares[mine] = Share{largest->end + 1, largest->end + taken};
  piece = largest->end;
  return true;
}

// Takes pieces until none is left or the work ends; only the calling thread
// asks the stop check (workers get none), and only a worker leaves when the
// budget is exceeded.
void RunShare(Job& job, bool onCaller, void* scratch, const StopCheck& stop) {
  const PieceWork& work = *job.work;
  std::size_t mine = kNoShare;
  while (!job.failed.load(std::memory_order_relaxed) && !job.cancelled.load(std::memory_order_relaxed)) {
    if (onCaller && IsStopRequested(stop)) {
      job.cancelled.store(true, std::memory_order_relaxed);
      break;
    }
    if (!onCaller && ThreadsReading() > job.slots) break;
    std::size_t piece = 0;
    if (work.order == PieceOrder::kShares) {
      if (!TakeSharedPiece(job, mine, piece)) break;
    } else {
      piece = job.nextPiece.fetch_add(1, std::memory_order_relaxed);
      if (piece >= work.pieceCount) break;
    }
    const Outcome outcome = work.runPiece(work.context, piece, scratch, stop);
    if (outcome.code == ErrorCode::kStopped) {
      job.cancelled.store(true, std::memory_order_relaxed);
    } else if (!outcome.Succeeded() && !job.failed.exchange(true, std::memory_order_relaxed)) {
      job.failure = outcome;
    }
  }
}

void WorkerLoop(Pool& pool) {
  alignas(std::max_align_t) unsigned char scratch[kPieceScratchBytes];
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    pool.ticketsPosted.wait(lock, [&pool] { return !pool.tickets.empty() || pool.shuttingDown; });
    if (pool.tickets.empty()) break;
    const Ticket ticket = pool.tickets.back();
    pool.tickets.pop_back();
    ++pool.busy;
    workersBusy.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    RunShare(*ticket.job, false, scratch, StopCheck{});
    lock.lock();
    workersBusy.fetch_sub(1, std::memory_order_relaxed);
    --pool.busy;
    if (--ticket.job->attached == 0) pool.helperDone.notify_all();
  }
  --pool.workers;
}

#ifndef _WIN32
void LockBeforeFork() { startedPool.load()->mutex.lock(); }
void UnlockAfterFork() { startedPool.load()->mutex.unlock(); }
// The child has only the thread that forked: none of the parent's workers,
// and its condition variables may count waiters that are not there. It
// starts from a new pool, every count as if no load ran but its own thread's;
// the parent's pool, locked since the fork, is left as it is.
void ForgetPoolInChild() {
  auto* fresh = new Pool();
  fresh->parent = startedPool.load();
  startedPool.store(fresh);
  workersBusy.store(0);
  callersReading.store(slotsOfThisThread);
}
#endif

Pool& StartedPool() {
  static const bool started = [] {
    startedPool.store(new Pool());
#ifdef _WIN32
    // The workers run this library's code until the process ends, so the
    // library stays loaded until then (FreeLibrary cannot join threads).
    static const char anchor = 0;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&anchor), &module);
#else
    pthread_atfork(LockBeforeFork, UnlockAfterFork, ForgetPoolInChild);
#endif
    return true;
  }();
  static_cast<void>(started);
  return *startedPool.load();
}

// Starts workers until there are `wanted` (called with the pool locked). A
// worker starts with the signals sent to the process blocked, so that the
// host's own threads take them (Ctrl-C); the signals of a fault stay
// deliverable. When no thread can be started, the pool stays as large as it is.
void GrowPool(Pool& pool, std::size_t wanted) {
  while (pool.workers < wanted) {
#ifndef _WIN32
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
    bool started = true;
    try {
      pool.threads->emplace_back(WorkerLoop, std::ref(pool));
    } catch (const std::system_error&) {
      started = false;
    } catch (const std::bad_alloc&) {
      started = false;
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    if (!started) return;
    ++pool.workers;
  }
}

// Offers tickets of the job to at most `wanted` workers that no other load
// holds, and no more than leave the threads reading within the job's slots;
// returns how many it offered.
std::size_t OfferTickets(Pool& pool, Job& job, std::size_t wanted) {
  std::size_t offered = 0;
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.shuttingDown) return 0;
    GrowPool(pool, std::min<std::size_t>(wanted, kMostLoadThreads - 1));
    const std::size_t idle = pool.workers - pool.busy;
    const std::size_t free = idle - std::min(idle, pool.tickets.size());
    const std::size_t reading = ThreadsReading() + pool.tickets.size();
    offered = std::min({wanted, free, job.slots - std::min(job.slots, reading)});
    for (std::size_t i = 0; i < offered; ++i) pool.tickets.push_back(Ticket{&job});
    job.attached = offered;
  }
  if (offered == 1) pool.ticketsPosted.notify_one();
  if (offered > 1) pool.ticketsPosted.notify_all();
  return offered;
}

// Takes back the tickets no worker took, then waits, asking the stop check
// every interval, until no worker runs a piece of the job.
void WaitForHelpers(Pool& pool, Job& job, const StopCheck& stop) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  const auto untaken = std::remove_if(pool.tickets.begin(), pool.tickets.end(),
                                      [&job](const Ticket& ticket) { return ticket.job == &job; });
  job.attached -= static_cast<std::size_t>(pool.tickets.end() - untaken);
  pool.tickets.erase(untaken, pool.tickets.end());
  while (job.attached > 0) {
    pool.helperDone.wait_for(lock, kStopPollInterval);
    if (job.attached == 0 || stop.requested == nullptr || job.cancelled.load(std::memory_order_relaxed)) continue;
    lock.unlock();
    const bool stopNow = stop.requested(stop.context);
    lock.lock();
    if (stopNow) job.cancelled.store(true, std::memory_order_relaxed);
  }
}

// At the end of the process, or when the library is unloaded: the workers
// leave their loop and are joined, so that no thread runs code that is gone.
// On Windows the library is never unloaded once the pool has started, and at
// the end of the process its threads have already been ended.
struct PoolShutdown {
  PoolShutdown() = default;
  PoolShutdown(const PoolShutdown&) = delete;
  PoolShutdown& operator=(const PoolShutdown&) = delete;
  ~PoolShutdown() {
#ifndef _WIN32
    Pool* pool = startedPool.load();
    if (pool == nullptr) return;
    {
      const std::lock_guard<std::mutex> lock(pool->mutex);
      pool->shuttingDown = true;
    }
    pool->ticketsPosted.notify_all();
    for (std::thread& thread : *pool->threads) {
      if (thread.joinable()) thread.join();
    }
    pool->threads->clear();
#endif
  }
};
const PoolShutdown poolShutdown;

unsigned MachineCores() {
#if defined(__linux__)
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) return static_cast<unsigned>(CPU_COUNT(&usable));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

CallerSlot::CallerSlot() {
  ++slotsOfThisThread;
  callersReading.fetch_add(1, std::memory_order_relaxed);
}
CallerSlot::~CallerSlot() {
  --slotsOfThisThread;
  callersReading.fetch_sub(1, std::memory_order_relaxed);
}

Outcome RunPieces(const PieceWork& work, std::size_t helpers, void* callerScratch, const StopCheck& stop) {
  if (work.pieceCount == 0) return Outcome();
  const CallerSlot caller;
  Job job;
  job.work = &work;
  job.slots = helpers + 1;
  helpers = std::min(helpers, work.pieceCount - 1);
  if (work.order == PieceOrder::kShares) DealShares(job, helpers + 1);
  Pool* pool = helpers > 0 ? &StartedPool() : nullptr;
  if (pool != nullptr) OfferTickets(*pool, job, helpers);
  RunShare(job, true, callerScratch, stop);
  if (pool != nullptr) WaitForHelpers(*pool, job, stop);
  // The workers' writes are seen: the last of them left the job under the
  // pool's lock, which WaitForHelpers took after it.
  if (job.cancelled.load(std::memory_order_relaxed)) return Outcome(ErrorCode::kStopped);
  return job.failed.load(std::memory_order_relaxed) ? job.failure : Outcome();
}

std::size_t StartedWorkers() {
  Pool* pool = startedPool.load();
  if (pool == nullptr) return 0;
  const std::lock_guard<std::mutex> lock(pool->mutex);
  return pool->workers;
}

unsigned DefaultLoadThreads() { return std::clamp(MachineCores(), 1u, kDefaultLoadThreads); }

unsigned ThreadCountOfText(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  unsigned long value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return 0;
    value = value * 10 + static_cast<unsigned long>(*digit - '0');
    if (value > kMostLoadThreads) value = kMostLoadThreads;
  }
  return static_cast<unsigned>(value);
}

unsigned ThreadsOf(const ReadContext& context) {
  return context.threads == 0 ? DefaultLoadThreads() : std::min(context.threads, kMostLoadThreads);
}

unsigned ThreadsForArray(const ReadContext& context, bool positionedSource, std::uint64_t arrayBytes,
                         std::uint64_t bytesPerThread) {
  if (!positionedSource) return 1;
  const unsigned threads = ThreadsOf(context);
  if (context.parallelMinimumBytes != 0) return arrayBytes < context.parallelMinimumBytes ? 1 : threads;
  const std::uint64_t sized = arrayBytes / std::max<std::uint64_t>(bytesPerThread, 1);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(sized, 1, threads));
}

}  // namespace vexload
