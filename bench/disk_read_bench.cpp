// What the disk sustains for one block read by 1 and N threads with plain
// pread, from the disk (the file's pages dropped before each read) and from
// the page cache, so that the parallel reader's shares and thread counts can
// follow the device. No library code: the bare system calls.
//
//   vexload_disk_read_bench [--file PATH] [--mib N] [--threads 1,2,4,8]
//       [--pieces 1,8,64] [--repetitions N] [--keep] [--drop-caches]
//
// The file (default: a new one in the temporary directory, removed at the
// end unless --keep) is written in full with bytes that do not compress, and
// synced, so that every read reaches the device; a file of the right size is
// reused. Two ways to deal a block of the file to T threads:
//   interleaved  pieces handed out in turn from one counter, as the library's
//                pool deals them: neighbouring pieces go to different threads;
//   shares       each thread one contiguous share of the block (a multiple of
//                the piece but for the last), read front to back in pieces;
//   stealing     shares, and a thread done with its own takes single pieces
//                from the back of the others' (so that a thread the machine
//                holds back does not hold back the read);
// each on the one descriptor that all threads share, as the library reads
// now, or on a descriptor of each thread's own, opened by the thread (within
// the time): the kernel keeps its read-ahead state per open file, which
// threads on one descriptor share.
// Cold: posix_fadvise(POSIX_FADV_DONTNEED) on the file before each read, and
// mincore checks that none of its pages stayed; with --drop-caches (root)
// also a write of 1 to /proc/sys/vm/drop_caches, which drops the whole
// machine's page cache. Every configuration runs once a round, in a new
// random order each round; the table gives medians.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct Options {
  std::string path;
  std::uint64_t bytes = 512 * kMiB;
  std::vector<unsigned> threads = {1, 2, 4, 8};
  std::vector<std::uint64_t> pieceMiB = {1, 8, 64};
  int repetitions = 5;
  bool keep = false;
  bool dropCaches = false;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "error: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

template <typename Number>
std::vector<Number> NumberList(const char* text) {
  std::vector<Number> numbers;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    numbers.push_back(static_cast<Number>(std::strtoull(at, &end, 10)));
    at = *end == ',' ? end + 1 : end;
    if (end == at && *end != '\0') break;
  }
  return numbers;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--file") {
      options.path = value, ++i;
    } else if (option == "--mib") {
      options.bytes = std::strtoull(value, nullptr, 10) * kMiB, ++i;
    } else if (option == "--threads") {
      options.threads = NumberList<unsigned>(value), ++i;
    } else if (option == "--pieces") {
      options.pieceMiB = NumberList<std::uint64_t>(value), ++i;
    } else if (option == "--repetitions") {
      options.repetitions = std::max(1, std::atoi(value)), ++i;
    } else if (option == "--keep") {
      options.keep = true;
    } else if (option == "--drop-caches") {
      options.dropCaches = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--file PATH] [--mib N] [--threads 1,2,4,8] [--pieces 1,8,64] "
                   "[--repetitions N] [--keep] [--drop-caches]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  if (options.path.empty()) {
    const char* folder = std::getenv("TMPDIR");
    options.path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vexload-disk-bench-" +
                   std::to_string(getpid()) + ".bin";
  }
  return options;
}

std::size_t ReadAt(int descriptor, unsigned char* destination, std::size_t count, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(descriptor, destination + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Every byte written (no holes), from a generator, so that nothing below the
// file system can store it smaller; then synced, so that dropping the pages
// leaves none dirty behind.
void WriteWholeFile(const std::string& path, std::uint64_t bytes) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == bytes &&
      static_cast<std::uint64_t>(info.st_blocks) * 512 >= bytes) {
    return;
  }
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) Fail("cannot create " + path);
  std::vector<std::uint64_t> chunk(8 * kMiB / sizeof(std::uint64_t));
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint64_t written = 0; written < bytes;) {
    for (std::uint64_t& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size() * 8, bytes - written));
    const ssize_t done = pwrite(descriptor, chunk.data(), count, static_cast<off_t>(written));
    if (done <= 0) Fail("cannot write " + path);
    written += static_cast<std::uint64_t>(done);
  }
  if (fsync(descriptor) != 0) Fail("cannot sync " + path);
  close(descriptor);
  if (stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_blocks) * 512 < bytes) {
    Fail(path + " is not written in full");
  }
}

// The share of the file's pages in the page cache.
double ResidentShare(int descriptor, std::uint64_t bytes) {
  void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) Fail("cannot map the file");
  const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((bytes + pageSize - 1) / pageSize);
  if (mincore(mapped, bytes, pages.data()) != 0) Fail("mincore");
  munmap(mapped, bytes);
  const auto resident = std::count_if(pages.begin(), pages.end(), [](unsigned char page) { return page & 1; });
  return static_cast<double>(resident) / static_cast<double>(pages.size());
}

void DropPages(int descriptor, std::uint64_t bytes, bool dropCaches) {
  if (posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) != 0) Fail("posix_fadvise");
  if (dropCaches) {
    const int control = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (control < 0 || write(control, "1", 1) != 1) Fail("cannot write /proc/sys/vm/drop_caches");
    close(control);
  }
  const double resident = ResidentShare(descriptor, bytes);
  if (resident > 0.001) {
    std::fprintf(stderr, "error: %.1f %% of the file stayed in the page cache\n", resident * 100);
    std::exit(1);
  }
}

enum class Scheme { kInterleaved, kShares, kStealing };

struct Configuration {
  unsigned threads;
  std::uint64_t pieceBytes;
  Scheme scheme;
  bool ownDescriptors;
  std::vector<double> cold;
  std::vector<double> warm;
};

// Seconds to read [0, bytes) of the file into memory on the threads.
double TimedRead(const std::string& path, int descriptor, unsigned char* memory, std::uint64_t bytes,
                 const Configuration& configuration) {
  const std::uint64_t piece = configuration.pieceBytes;
  const std::uint64_t pieces = (bytes + piece - 1) / piece;
  std::atomic<std::uint64_t> nextPiece{0};
  std::atomic<bool> shortRead{false};
  const unsigned threads = configuration.threads;
  // Stealing: each thread's share of pieces [front, back) in one word (back
  // in the high half), the owner taking from the front, the others from the back.
  const std::uint64_t sharePieces = (pieces + threads - 1) / threads;
  std::vector<std::atomic<std::uint64_t>> shares(threads);
  for (unsigned thread = 0; thread < threads; ++thread) {
    const std::uint64_t front = std::min(pieces, thread * sharePieces);
    const std::uint64_t back = std::min(pieces, (thread + 1) * sharePieces);
    shares[thread] = back << 32 | front;
  }
  const auto take = [&](unsigned share, bool fromFront, std::uint64_t& piece) {
    std::uint64_t range = shares[share].load();
    for (;;) {
      const std::uint64_t front = range & 0xFFFFFFFFu;
      const std::uint64_t back = range >> 32;
      if (front >= back) return false;
      const std::uint64_t taken = fromFront ? back << 32 | (front + 1) : (back - 1) << 32 | front;
      if (shares[share].compare_exchange_weak(range, taken)) {
        piece = fromFront ? front : back - 1;
        return true;
      }
    }
  };
  const auto run = [&](unsigned thread) {
    const int own = configuration.ownDescriptors ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : descriptor;
    if (own < 0) Fail("cannot open " + path);
    const auto readRange = [&](std::uint64_t first, std::uint64_t end) {
      const auto count = static_cast<std::size_t>(end - first);
      if (ReadAt(own, memory + first, count, first) != count) shortRead = true;
    };
    if (configuration.scheme == Scheme::kInterleaved) {
      for (std::uint64_t p; (p = nextPiece.fetch_add(1)) < pieces;)
        readRange(p * piece, std::min(bytes, (p + 1) * piece));
    } else if (configuration.scheme == Scheme::kStealing) {
      std::uint64_t p = 0;
      while (take(thread, true, p)) readRange(p * piece, std::min(bytes, (p + 1) * piece));
      for (unsigned other = 1; other < threads; ++other) {
        while (take((thread + other) % threads, false, p)) readRange(p * piece, std::min(bytes, (p + 1) * piece));
      }
    } else {
      const std::uint64_t first = std::min(bytes, thread * sharePieces * piece);
      const std::uint64_t end = std::min(bytes, (thread + 1) * sharePieces * piece);
      for (std::uint64_t at = first; at < end; at += piece) readRange(at, std::min(end, at + piece));
    }
    if (own != descriptor) close(own);
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> helpers;
  for (unsigned thread = 1; thread < threads; ++thread) helpers.emplace_back(run, thread);
  run(0);
  for (std::thread& helper : helpers) helper.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (shortRead) {
    std::fprintf(stderr, "error: a read came up short\n");
    std::exit(1);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  WriteWholeFile(options.path, options.bytes);
  const int descriptor = open(options.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) Fail("cannot open " + options.path);
  // Faulted in once, so that the figures are the reads' alone.
  const std::uint64_t room = (options.bytes + 2 * kMiB - 1) / (2 * kMiB) * (2 * kMiB);
  auto* memory = static_cast<unsigned char*>(std::aligned_alloc(2 * kMiB, room));
  if (memory == nullptr) Fail("no memory");
  std::memset(memory, 1, options.bytes);

  std::vector<Configuration> configurations;
  for (const std::uint64_t mib : options.pieceMiB) {
    for (const unsigned threads : options.threads) {
      for (const bool own : {false, true}) {
        for (const Scheme scheme : {Scheme::kInterleaved, Scheme::kShares, Scheme::kStealing}) {
          if (threads == 1 && (scheme != Scheme::kInterleaved || own)) continue;  // the same read
          configurations.push_back({threads, mib * kMiB, scheme, own, {}, {}});
        }
      }
    }
  }
  std::mt19937 random(12345);
  for (int round = 0; round < options.repetitions; ++round) {
    std::shuffle(configurations.begin(), configurations.end(), random);
    for (Configuration& configuration : configurations) {
      DropPages(descriptor, options.bytes, options.dropCaches);
      configuration.cold.push_back(TimedRead(options.path, descriptor, memory, options.bytes, configuration));
    }
  }
  // Warm: the file is read once into the page cache, then each configuration in turn.
  TimedRead(options.path, descriptor, memory, options.bytes, {1, 8 * kMiB, Scheme::kInterleaved, false, {}, {}});
  for (int round = 0; round < options.repetitions; ++round) {
    std::shuffle(configurations.begin(), configurations.end(), random);
    for (Configuration& configuration : configurations) {
      configuration.warm.push_back(TimedRead(options.path, descriptor, memory, options.bytes, configuration));
    }
  }
  std::sort(configurations.begin(), configurations.end(), [](const Configuration& a, const Configuration& b) {
    return std::tie(a.pieceBytes, a.threads, a.ownDescriptors, a.scheme) <
           std::tie(b.pieceBytes, b.threads, b.ownDescriptors, b.scheme);
  });

  double loadAverage[3] = {};
  if (FILE* load = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(load, "%lf %lf %lf", &loadAverage[0], &loadAverage[1], &loadAverage[2]) != 3) loadAverage[0] = -1;
    std::fclose(load);
  }
  std::printf(
      "%.0f MiB read with pread, medians of %d; cold: pages dropped before each read (%s); load average "
      "%.1f at the end\n\n",
      static_cast<double>(options.bytes) / kMiB, options.repetitions,
      options.dropCaches ? "posix_fadvise and drop_caches" : "posix_fadvise", loadAverage[0]);
  std::printf(
      "| piece | threads | dealt | descriptors | cold ms | cold MB/s | cold / 1 thread | warm ms | warm MB/s | "
      "warm / 1 thread |\n|---|---|---|---|---|---|---|---|---|---|\n");
  double oneCold = 0;
  double oneWarm = 0;
  for (const Configuration& configuration : configurations) {
    const double cold = Median(configuration.cold);
    const double warm = Median(configuration.warm);
    if (configuration.threads == 1) {
      oneCold = cold;
      oneWarm = warm;
    }
    std::printf("| %llu MiB | %u | %s | %s | %.0f | %.0f | %.2f | %.1f | %.0f | %.2f |\n",
                static_cast<unsigned long long>(configuration.pieceBytes / kMiB), configuration.threads,
                configuration.threads == 1                  ? "-"
                : configuration.scheme == Scheme::kShares   ? "shares"
                : configuration.scheme == Scheme::kStealing ? "shares, stealing"
                                                            : "interleaved",
                configuration.threads == 1     ? "one"
                : configuration.ownDescriptors ? "one a thread"
                                               : "shared",
                cold * 1e3, static_cast<double>(options.bytes) / cold / 1e6, cold / oneCold, warm * 1e3,
                static_cast<double>(options.bytes) / warm / 1e6, warm / oneWarm);
  }
  close(descriptor);
  std::free(memory);
  if (!options.keep) unlink(options.path.c_str());
  return 0;
}
