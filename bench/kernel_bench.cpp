// The decoding kernels of compressed blocks alone, their input in memory and
// their output into warm memory (allocated and touched once): 12-bit sensor
// images of 64 MiB and 512 MiB.
//
//   Kernel/inflate/level<L>/<size>/zlib_uncompress|libdeflate|own|own_threads
//       the zlib stream of the image at level 1, 6 or 9: zlib's one-shot
//       uncompress, libdeflate (where found; a reference only), the library's
//       own inflater on one thread and on the default threads.
//   Kernel/byte_delta/<size>/one_thread|threads
//       the image's byte-delta code: the decoder on one thread, and the code
//       on the default threads.
//   Kernel/memcpy/<size>  the floor: a copy of the image's bytes.
//   Load/deflate/level<L>/<size>/one_thread|default[_cold]
//   Load/byte_delta/<size>/one_thread|default[_cold]
//       the whole load of a file of the image (LoadFile, the library's
//       readers as every host calls them) into the warm output, on one thread
//       (zlib's reader for deflate) and on the default threads, the file in
//       the page cache, or with its pages dropped before each load (_cold).
//   Kernel/break_even/...  with VEXLOAD_BENCH_BREAK_EVEN=1: level 6 and
//       byte-delta on one thread and on the default threads at 1 to 32 MiB,
//   Load/break_even/...  and their loads, every size on the threads.
//
// bench/summarize_kernels.py prints the ratios of one run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if VEXLOAD_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "bench/bench_images.h"
#include "core/worker_pool.h"
#include "readers/byte_delta_decoder.h"
#include "readers/byte_delta_parallel.h"
#include "readers/parallel_inflate.h"
#include "readers/zlib_stream.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/bytes.h"
#include "tests/support/zlib_encoder.h"
#include "vexload/vexload.h"

namespace vexload::bench {
namespace {

constexpr int kLevels[] = {1, 6, 9};

// The image of one size with its codes, made once for all the benchmarks of
// that size (the one before is dropped).
struct Image {
  std::uint64_t mib = 0;
  ImageShape shape;
  std::vector<std::uint16_t> samples;
  std::map<int, Bytes> streams;  // by level
  Bytes byteDeltaCode;
  std::vector<std::uint8_t> output;  // warm: touched once
};

std::unique_ptr<Image>& CurrentImage() {
  static std::unique_ptr<Image> image;
  return image;
}

const Image& ImageOf(std::uint64_t mib) {
  std::unique_ptr<Image>& image = CurrentImage();
  if (image && image->mib == mib) return *image;
  image.reset();
  auto made = std::make_unique<Image>();
  made->mib = mib;
  // Frames of 2048 x 2048, or rows of 2048 for less than one frame.
  const std::uint32_t rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(2048, (mib << 20) / (2048 * 2)));
  const ImageShape shape{2048, rows,
                         static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (mib << 20) / (2048 * 2048 * 2)))};
  made->shape = shape;
  made->samples = MakeSensorImage(shape, 4095, 4.0);
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(made->samples.data()),
                    reinterpret_cast<const std::uint8_t*>(made->samples.data() + made->samples.size()));
  std::map<int, std::future<Bytes>> compressing;
  for (const int level : kLevels) {
    compressing[level] =
        std::async(std::launch::async, [&bytes, level] { return testing::CompressZlib(bytes, level); });
  }
  made->byteDeltaCode = testing::EncodeByteDeltaWell(made->samples);
  for (auto& [level, stream] : compressing) made->streams[level] = stream.get();
  made->output.assign(bytes.size(), 1);
  image = std::move(made);
  return *image;
}

// The threads of a read as the hosts give them: VEXLOAD_THREADS, else the default.
unsigned LoadThreads() {
  ReadContext context;
  context.threads = ThreadCountOfText(std::getenv("VEXLOAD_THREADS"));
  return ThreadsOf(context);
}

void Expect(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void SetCounters(benchmark::State& state, std::uint64_t outputBytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outputBytes));
  state.counters["threads"] = LoadThreads();
}

void InflateWithZlib(benchmark::State& state, std::uint64_t mib, int level) {
  const Image& image = ImageOf(mib);
  const Bytes& stream = image.streams.at(level);
  auto* output = const_cast<std::uint8_t*>(image.output.data());
  for (auto _ : state) {
    uLongf produced = image.output.size();
    Expect(uncompress(output, &produced, stream.data(), static_cast<uLong>(stream.size())) == Z_OK, "uncompress");
    benchmark::DoNotOptimize(output);
  }
  Expect(std::memcmp(output, image.samples.data(), image.output.size()) == 0, "uncompress's bytes");
  SetCounters(state, image.output.size());
}

#if VEXLOAD_HAVE_LIBDEFLATE
void InflateWithLibdeflate(benchmark::State& state, std::uint64_t mib, int level) {
  const Image& image = ImageOf(mib);
  const Bytes& stream = image.streams.at(level);
  auto* output = const_cast<std::uint8_t*>(image.output.data());
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t produced = 0;
    Expect(libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), output, image.output.size(),
                                      &produced) == LIBDEFLATE_SUCCESS,
           "libdeflate");
    benchmark::DoNotOptimize(output);
  }
  libdeflate_free_decompressor(decompressor);
  SetCounters(state, image.output.size());
}
#endif

void InflateOwn(benchmark::State& state, std::uint64_t mib, int level) {
  const Image& image = ImageOf(mib);
  const Bytes& stream = image.streams.at(level);
  auto* output = const_cast<std::uint8_t*>(image.output.data());
  for (auto _ : state) {
    const inflate::StreamResult result =
        inflate::InflateZlibStream(stream.data(), stream.size(), output, image.output.size());
    Expect(result.verdict == inflate::StreamVerdict::kComplete, "own inflater");
    benchmark::DoNotOptimize(output);
  }
  Expect(std::memcmp(output, image.samples.data(), image.output.size()) == 0, "own inflater's bytes");
  SetCounters(state, image.output.size());
}

void InflateOwnOnThreads(benchmark::State& state, std::uint64_t mib, int level) {
  const Image& image = ImageOf(mib);
  const Bytes& stream = image.streams.at(level);
  auto* output = const_cast<std::uint8_t*>(image.output.data());
  inflate::ParallelInflateOptions options;
  options.threads = LoadThreads();
  RangeInput input;
  input.bytes = stream.data();
  input.size = stream.size();
  inflate::ParallelInflateResult result;
  for (auto _ : state) {
    result = inflate::InflateInParallel(input, output, image.output.size(), options);
    Expect(result.outcome == inflate::ParallelOutcome::kComplete, "own inflater on threads");
    benchmark::DoNotOptimize(output);
  }
  Expect(std::memcmp(output, image.samples.data(), image.output.size()) == 0, "own inflater's bytes on threads");
  SetCounters(state, image.output.size());
  state.counters["chunks"] = static_cast<double>(result.chunks);
  state.counters["taken"] = static_cast<double>(result.chunksTaken);
}

void ByteDeltaOneThread(benchmark::State& state, std::uint64_t mib) {
  const Image& image = ImageOf(mib);
  auto* output = reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(image.output.data()));
  for (auto _ : state) {
    ByteDeltaDecoderState decoder;
    const ByteDeltaDecodeProgress progress = DecodeByteDeltaSamples(
        decoder, image.byteDeltaCode.data(), image.byteDeltaCode.size(), output, image.samples.size());
    Expect(progress.samplesProduced == image.samples.size(), "byte-delta decoder");
    benchmark::DoNotOptimize(output);
  }
  Expect(std::memcmp(output, image.samples.data(), image.output.size()) == 0, "byte-delta samples");
  SetCounters(state, image.output.size());
}

void ByteDeltaOnThreads(benchmark::State& state, std::uint64_t mib) {
  const Image& image = ImageOf(mib);
  auto* output = reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(image.output.data()));
  RangeInput code;
  code.bytes = image.byteDeltaCode.data();
  code.size = image.byteDeltaCode.size();
  ByteDeltaParallelOptions options;
  options.threads = LoadThreads();
  ByteDeltaParallelResult result;
  for (auto _ : state) {
    result = DecodeByteDeltaInParallel(code, output, image.samples.size(), options);
    Expect(result.samplesProduced == image.samples.size(), "byte-delta on threads");
    benchmark::DoNotOptimize(output);
  }
  Expect(std::memcmp(output, image.samples.data(), image.output.size()) == 0, "byte-delta samples on threads");
  SetCounters(state, image.output.size());
  state.counters["chunks"] = static_cast<double>(result.chunks);
  state.counters["met"] = static_cast<double>(result.chunksMet);
}

void CopyFloor(benchmark::State& state, std::uint64_t mib) {
  const Image& image = ImageOf(mib);
  auto* output = const_cast<std::uint8_t*>(image.output.data());
  for (auto _ : state) {
    std::memcpy(output, image.samples.data(), image.output.size());
    benchmark::DoNotOptimize(output);
  }
  SetCounters(state, image.output.size());
}

// The image's file of a packing (level 0: byte-delta), written once a run
// and removed at its end.
struct ImageFiles {
  std::map<std::string, std::filesystem::path> paths;
  ~ImageFiles() {
    for (const auto& [key, path] : paths) std::filesystem::remove(path);
  }
};

const std::filesystem::path& FileOf(const Image& image, int level) {
  static ImageFiles files;
  const std::string key = std::to_string(image.mib) + "-" + std::to_string(level);
  if (const auto found = files.paths.find(key); found != files.paths.end()) return found->second;
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("vexload-kernel-bench-" + std::to_string(getpid()) + "-" + key + ".img");
  Bytes block;
  if (level == 0) {
    block = testing::ByteDeltaDataBlock(image.byteDeltaCode);
  } else {
    const Bytes& stream = image.streams.at(level);
    // Sized first: GCC 12 at -O3 takes an insert after a resize for a write past the end.
    block.resize(4 + stream.size());
    testing::PutInt32(block, 0, static_cast<std::int64_t>(stream.size()));
    std::copy(stream.begin(), stream.end(), block.begin() + 4);
  }
  WriteBufferFile(path.string(), level == 0 ? BenchPacking::kByteDelta : BenchPacking::kDeflate, kFormatUint16,
                  image.shape, block);
  return files.paths.emplace(key, path).first->second;
}

// The file's pages out of the page cache, so that the next load reads the disk.
void DropPages(const std::filesystem::path& path) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  Expect(descriptor >= 0, "open to drop pages");
  fdatasync(descriptor);
  posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
  close(descriptor);
}

// level 0: the byte-delta file; threads 1 or 0, the default.
// minimumBytes: the context's smallest array on threads (0: the library's).
void LoadImageFile(benchmark::State& state, std::uint64_t mib, int level, unsigned threads, bool cold,
                   std::uint64_t minimumBytes) {
  const Image& image = ImageOf(mib);
  const std::filesystem::path& path = FileOf(image, level);
  auto* output = const_cast<std::uint8_t*>(image.output.data());
  ReadContext context;
  context.threads = threads;
  context.parallelMinimumBytes = minimumBytes;
  const auto makeView = [output](const DataView& shape) -> std::optional<DataView> {
    return DataView{output, shape.rows, shape.columns, shape.kind};
  };
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      DropPages(path);
      state.ResumeTiming();
    }
    FileDescription description;
    Expect(LoadFile(path.c_str(), makeView, description, context, HugePageAdvice::kNone).Succeeded(), "load");
    benchmark::DoNotOptimize(output);
  }
  Expect(std::memcmp(output, image.samples.data(), image.output.size()) == 0, "loaded samples");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.output.size()));
  state.counters["threads"] = ThreadsOf(context);
}

void Register() {
  const char* breakEven = std::getenv("VEXLOAD_BENCH_BREAK_EVEN");
  if (breakEven != nullptr && breakEven[0] == '1') {
    for (const std::uint64_t mib : {1, 2, 4, 8, 16, 32}) {
      const std::string size = std::to_string(mib) + "MiB";
      const auto add = [](const std::string& name, auto function, auto... arguments) {
        benchmark::RegisterBenchmark(name.c_str(), function, arguments...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      };
      add("Kernel/break_even/inflate/" + size + "/own", InflateOwn, mib, 6);
      add("Kernel/break_even/inflate/" + size + "/own_threads", InflateOwnOnThreads, mib, 6);
      add("Kernel/break_even/byte_delta/" + size + "/one_thread", ByteDeltaOneThread, mib);
      add("Kernel/break_even/byte_delta/" + size + "/threads", ByteDeltaOnThreads, mib);
      // The loads with every size on threads: where they begin to beat one thread (zlib's reader for deflate).
      add("Load/break_even/deflate/" + size + "/one_thread", LoadImageFile, mib, 6, 1u, false, std::uint64_t{0});
      add("Load/break_even/deflate/" + size + "/threads", LoadImageFile, mib, 6, 0u, false, std::uint64_t{1});
      add("Load/break_even/byte_delta/" + size + "/one_thread", LoadImageFile, mib, 0, 1u, false, std::uint64_t{0});
      add("Load/break_even/byte_delta/" + size + "/threads", LoadImageFile, mib, 0, 0u, false, std::uint64_t{1});
    }
  }
  for (const std::uint64_t mib : {std::uint64_t{64}, std::uint64_t{512}}) {
    const std::string size = std::to_string(mib) + "MiB";
    const auto add = [](const std::string& name, auto function, auto... arguments) {
      benchmark::RegisterBenchmark(name.c_str(), function, arguments...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("Kernel/memcpy/" + size, CopyFloor, mib);
    for (const int level : kLevels) {
      const std::string prefix = "Kernel/inflate/level" + std::to_string(level) + "/" + size + "/";
      add(prefix + "zlib_uncompress", InflateWithZlib, mib, level);
#if VEXLOAD_HAVE_LIBDEFLATE
      add(prefix + "libdeflate", InflateWithLibdeflate, mib, level);
#endif
      add(prefix + "own", InflateOwn, mib, level);
      add(prefix + "own_threads", InflateOwnOnThreads, mib, level);
    }
    add("Kernel/byte_delta/" + size + "/one_thread", ByteDeltaOneThread, mib);
    add("Kernel/byte_delta/" + size + "/threads", ByteDeltaOnThreads, mib);
    for (const int level : {0, 1, 6, 9}) {
      const std::string prefix = level == 0 ? "Load/byte_delta/" + size + "/"
                                            : "Load/deflate/level" + std::to_string(level) + "/" + size + "/";
      for (const bool cold : {false, true}) {
        add(prefix + (cold ? "one_thread_cold" : "one_thread"), LoadImageFile, mib, level, 1u, cold, std::uint64_t{0});
        add(prefix + (cold ? "default_cold" : "default"), LoadImageFile, mib, level, 0u, cold, std::uint64_t{0});
      }
    }
  }
}

}  // namespace
}  // namespace vexload::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vexload::bench::Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
