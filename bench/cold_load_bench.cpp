// Loads and image reads from the disk and from the page cache, through the
// library's public face, side by side in one run:
//   load 512 MiB   a raw file of 512 MiB of uint16 loaded whole by LoadFile
//   load 16 MiB    a raw file of 16 MiB
//   image k        image k (the middle one) of a raw file of LARGE_GIB GiB
//                  (--large-gib, default 8) of 4096 x 4096 uint16 images
//                  (32 MiB each), by ReadImages, beside a preadv of its bytes
// each on one thread and on the default threads (--threads 1,2,4,0: those
// counts, each but 0 (the default) on every size), cold (the file's pages
// dropped with posix_fadvise(POSIX_FADV_DONTNEED) before each run; no root
// needed) and warm (read once before). Every file is written in full (no
// holes) and synced, so that its pages can be dropped; every array is fresh
// memory, as a host's is. The runs of one repetition go in random order;
// medians of --repetitions (default 5). The files lie in --folder (default:
// the temporary directory) and are removed at the end.
#include <fcntl.h>
#include <malloc.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "vexload/vexload.h"

namespace vexload::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint32_t kImageSide = 4096;
constexpr std::uint64_t kImageBytes = std::uint64_t{kImageSide} * kImageSide * 2;

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A raw uint16 file of rows x columns x frames, every byte written, synced.
void WriteRawFile(const std::string& path, std::uint32_t rows, std::uint32_t columns, std::uint32_t frames) {
  const Bytes header = BufferFile(BenchPacking::kRaw, kFormatUint16, ImageShape{rows, columns, frames}, {});
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0) Fail("open " + path);
  if (write(descriptor, header.data(), header.size()) != static_cast<ssize_t>(header.size())) Fail("write");
  std::vector<std::uint16_t> chunk(8 * kMiB / 2);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
  std::uint64_t left = std::uint64_t{rows} * columns * frames * 2;
  while (left > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size() * 2));
    if (write(descriptor, chunk.data(), count) != static_cast<ssize_t>(count)) Fail("write");
    left -= count;
  }
  if (fsync(descriptor) != 0) Fail("fsync");
  close(descriptor);
}

void DropPages(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) Fail("open " + path);
  if (posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) != 0) Fail("posix_fadvise");
  close(descriptor);
}

ReadContext ContextOf(unsigned threads) {
  ReadContext context;
  context.threads = threads;
  // A count given is used on every size; 0 is the library's own choice.
  if (threads > 1) context.parallelMinimumBytes = 1;
  return context;
}

void Load(const std::string& path, unsigned threads) {
  std::unique_ptr<void, FreeDeleter> memory;
  FileDescription description;
  const Outcome outcome = LoadFile(
      path.c_str(),
      [&](const DataView& shape) -> std::optional<DataView> {
        memory.reset(std::malloc(static_cast<std::size_t>(ByteCount(shape))));
        if (memory == nullptr) return std::nullopt;
        DataView view = shape;
        view.elements = memory.get();
        return view;
      },
      description, ContextOf(threads));
  if (!outcome.Succeeded()) throw std::runtime_error("the load of " + path + " failed");
}

void ReadImage(const std::string& path, std::uint64_t k, unsigned threads) {
  OpenedFile opened;
  if (!OpenFile(path.c_str(), opened, ContextOf(threads)).Succeeded()) throw std::runtime_error("open failed");
  std::unique_ptr<void, FreeDeleter> memory(std::malloc(kImageBytes));
  const DataView view{memory.get(), kImageSide, kImageSide, ElementKind::kUint16};
  if (!ReadImages(opened, k, k + 1, view, ContextOf(threads)).Succeeded()) throw std::runtime_error("read failed");
  CloseFile(opened);
}

// The floor of an image read: its bytes by preadv into fresh memory.
void PreadvImage(const std::string& path, std::uint64_t k) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) Fail("open " + path);
  std::unique_ptr<void, FreeDeleter> memory(std::malloc(kImageBytes));
  std::uint64_t done = 0;
  while (done < kImageBytes) {
    const iovec part{static_cast<char*>(memory.get()) + done, static_cast<std::size_t>(kImageBytes - done)};
    const ssize_t got = preadv(descriptor, &part, 1, static_cast<off_t>(256 + k * kImageBytes + done));
    if (got <= 0) Fail("preadv");
    done += static_cast<std::uint64_t>(got);
  }
  close(descriptor);
}

struct Run {
  std::string group;
  std::string name;
  bool cold = false;
  std::string path;
  std::function<void()> work;
  std::vector<double> seconds;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Main(int argc, char** argv) {
  std::string folder = fs::temp_directory_path().string();
  std::uint64_t largeGib = 8;
  int repetitions = 5;
  std::vector<unsigned> counts{1, 0};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--folder") folder = argv[i + 1];
    if (option == "--threads") {
      counts.clear();
      for (const char* text = argv[i + 1]; *text != '\0';) {
        char* end = nullptr;
        counts.push_back(static_cast<unsigned>(std::strtoul(text, &end, 10)));
        text = *end == ',' ? end + 1 : end;
      }
    }
    if (option == "--large-gib") largeGib = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--repetitions") repetitions = std::atoi(argv[i + 1]);
  }
  const fs::path place = fs::path(folder) / ("vexload-cold-" + std::to_string(getpid()));
  fs::create_directories(place);
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove{place};
  const std::string load512 = (place / "raw512.img").string();
  const std::string load16 = (place / "raw16.img").string();
  const std::string large = (place / "large.img").string();
  WriteRawFile(load512, kImageSide, kImageSide, 16);
  WriteRawFile(load16, kImageSide, 2048, 1);
  const auto largeImages = static_cast<std::uint32_t>(largeGib * 32);
  if (largeGib > 0) WriteRawFile(large, kImageSide, kImageSide, largeImages);
  const std::uint64_t k = largeImages / 2;
  const unsigned defaults = DefaultLoadThreads();

  std::vector<Run> runs;
  for (const bool cold : {true, false}) {
    for (const unsigned threads : counts) {
      const std::string name = threads == 1   ? "1 thread"
                               : threads == 0 ? "default (" + std::to_string(defaults) + ")"
                                              : std::to_string(threads) + " threads";
      runs.push_back({"load 512 MiB", name, cold, load512, [=] { Load(load512, threads); }, {}});
      runs.push_back({"load 16 MiB", name, cold, load16, [=] { Load(load16, threads); }, {}});
      if (largeGib > 0) {
        runs.push_back({"image k", name, cold, large, [=] { ReadImage(large, k, threads); }, {}});
      }
    }
    if (largeGib > 0) runs.push_back({"image k", "preadv", cold, large, [=] { PreadvImage(large, k); }, {}});
  }
  std::mt19937 random(12345);
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t index : order) {
      Run& run = runs[index];
      if (run.cold) {
        DropPages(run.path);
      } else {
        run.work();  // the pages in the cache, the pool started
      }
      const auto start = std::chrono::steady_clock::now();
      run.work();
      run.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  double load[3] = {};
  if (std::FILE* average = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(average, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = 0;
    std::fclose(average);
  }
  std::printf(
      "medians of %d; cold: pages dropped before each run; load average %.1f; image k = %llu of %u (%llu GiB)\n\n",
      repetitions, load[0], static_cast<unsigned long long>(k), largeImages, static_cast<unsigned long long>(largeGib));
  std::printf(
      "| read | threads | cold ms | cold / 1 thread | warm ms | warm / 1 thread |\n|---|---|---|---|---|---|\n");
  const auto find = [&](const std::string& group, const std::string& name, bool cold) {
    for (const Run& run : runs) {
      if (run.group == group && run.name == name && run.cold == cold) return Median(run.seconds);
    }
    return 0.0;
  };
  for (const Run& run : runs) {
    if (!run.cold) continue;
    const std::string base = run.group == "image k" ? "preadv" : "1 thread";
    const double cold = Median(run.seconds);
    const double warm = find(run.group, run.name, false);
    std::printf("| %s | %s | %.1f | %.2f%s | %.1f | %.2f%s |\n", run.group.c_str(), run.name.c_str(), cold * 1e3,
                cold / find(run.group, base, true), base == "preadv" ? " of preadv" : "", warm * 1e3,
                warm / find(run.group, base, false), base == "preadv" ? " of preadv" : "");
  }
  return 0;
}

}  // namespace
}  // namespace vexload::bench

int main(int argc, char** argv) {
  // Every array fresh memory, as a host's is.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  try {
    return vexload::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
