// Files of any size, through the opened file (load/opened_file.h):
//   Catalogue/<packing>/open|load  10,000 paths of 1 MiB of samples each
//       (200 files of each packing, each with 50 links, so that the page
//       cache holds them all and the load is not slowed by the disk: the
//       ratio open/load is the smallest it can be), read by OpenFile alone
//       or loaded whole by LoadFile; files/s. Catalogue/<packing>/floor:
//       the bare system calls that an open needs, on the same paths (open,
//       fstat, a pread of the 256-byte header and one of the attribute
//       block at its offset, close).
//   Image32GiB/<k>/read_images|read_images_1thread|pread  image k of a raw
//       file of 32 GiB (1024 images of 4096 x 4096 uint16; sparse but for
//       the images read) by ReadImages, beside a pread of the image's bytes;
//       every read into fresh memory from malloc, freed after it.
//   Checked1MiB/<packing>/read_image|read_image_checked|check  image 21 of
//       32 images of 1 MiB (512 x 1024 uint16) into warm memory, beside the
//       same read with the check a host makes after it (IsUnchanged), and
//       the check alone.
//   ByteDelta512/<...> and Deflate512/<...>  512 MiB of 12-bit samples in 64
//       images of 8 MiB: the pass that leaves the checkpoints (the open, and
//       for deflate the checkpoints of the first read past the start) beside
//       a full load, and image k after it beside the decode of one checkpoint
//       interval alone (its code in memory, into warm memory).
//   ImageRange/<packing>/<MiB>/one_thread|default  a range of images of
//       1024 x 1024 uint16 (2 MiB each) of a 512 MiB raw or packed 12-bit
//       file, read by ReadImages into fresh memory placed as the Python
//       module places it, on one thread or on the default threads, every
//       size on the threads: where threads begin to pay for image reads.
//   Scales/parse_scale|sscanf  the five scale values of the seed attribute
//       block (as a file's NULs and line breaks give them), each copied into
//       its buffer and read by ParseScale, beside the C library's scan of
//       them as the attribute block read them before (the NULs made line
//       breaks, sscanf with word buffers of the whole value, each word cut).
// The files lie in the temporary directory and are removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "attributes/attribute_reader.h"
#include "bench/bench_images.h"
#include "core/data_memory.h"
#include "core/worker_pool.h"
#include "load/load_file.h"
#include "load/opened_file.h"
#include "readers/byte_delta_decoder.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"

namespace vexload::bench {
namespace {

// What every load and read of these benchmarks is given: the default threads.
const ReadContext& BenchContext() {
  static const ReadContext context;
  return context;
}

namespace fs = std::filesystem;

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// A folder of the temporary directory, removed with its owner.
struct TempFolder {
  fs::path path = testing::UnusedTempPath(".bench");
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

constexpr int kDistinctFiles = 200;
constexpr int kLinksPerFile = 50;

struct Catalogue {
  TempFolder folder;
  std::vector<std::string> paths;
};

// 200 files of 512 x 1024 uint16 sensor samples (1 MiB) in the packing, with
// the seed attribute block, and 50 paths to each.
std::unique_ptr<Catalogue> MakeCatalogue(BenchPacking packing) {
  auto catalogue = std::make_unique<Catalogue>();
  const ImageShape shape{512, 1024, 1};
  const std::vector<std::uint16_t> samples = MakeSensorImage(shape, 4095, 4.0);
  Bytes file = BufferFile(packing, kFormatUint16, shape, SensorDataBlock(packing, samples, shape));
  testing::Append(file, seeds::EncodeSeedAttributeBlock());
  for (int f = 0; f < kDistinctFiles; ++f) {
    const fs::path original = catalogue->folder.path / ("file" + std::to_string(f) + ".img");
    WriteFile(original.string(), file);
    for (int link = 0; link < kLinksPerFile; ++link) {
      const fs::path linked =
          catalogue->folder.path / ("file" + std::to_string(f) + "-" + std::to_string(link) + ".img");
      fs::create_hard_link(original, linked);
      catalogue->paths.push_back(linked.string());
    }
  }
  return catalogue;
}

const Catalogue& CatalogueOf(BenchPacking packing) {
  static std::unique_ptr<Catalogue> catalogues[5];
  auto& slot = catalogues[static_cast<int>(packing)];
  if (!slot) slot = MakeCatalogue(packing);
  return *slot;
}

void CatalogueOpen(benchmark::State& state, BenchPacking packing) {
  const Catalogue& catalogue = CatalogueOf(packing);
  std::uint64_t fieldBytes = 0;
  for (auto _ : state) {
    for (const std::string& path : catalogue.paths) {
      OpenedFile opened;
      if (OpenFile(path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess) {
        state.SkipWithError("a file did not open");
        return;
      }
      fieldBytes += DescriptionOf(opened).attributes.size();
    }
  }
  benchmark::DoNotOptimize(fieldBytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * catalogue.paths.size()));
}

void CatalogueFloor(benchmark::State& state, BenchPacking packing) {
  const Catalogue& catalogue = CatalogueOf(packing);
  OpenedFile first;
  if (OpenFile(catalogue.paths.front().c_str(), first, BenchContext()) != ErrorCode::kSuccess) {
    state.SkipWithError("a file did not open");
    return;
  }
  const std::uint64_t attributeStart = first.state->layout.attributeStart;
  std::vector<unsigned char> header(kHeaderSize);
  std::vector<unsigned char> attributes(static_cast<std::size_t>(first.state->layout.fileSize - attributeStart));
  CloseFile(first);
  std::uint64_t bytesRead = 0;
  for (auto _ : state) {
    for (const std::string& path : catalogue.paths) {
      const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info;
      if (descriptor < 0 || fstat(descriptor, &info) != 0) {
        state.SkipWithError("a file did not open");
        return;
      }
      bytesRead += static_cast<std::uint64_t>(pread(descriptor, header.data(), header.size(), 0));
      bytesRead += static_cast<std::uint64_t>(
          pread(descriptor, attributes.data(), attributes.size(), static_cast<off_t>(attributeStart)));
      close(descriptor);
    }
  }
  benchmark::DoNotOptimize(bytesRead);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * catalogue.paths.size()));
}

void CatalogueLoad(benchmark::State& state, BenchPacking packing, std::size_t pathCount) {
  const Catalogue& catalogue = CatalogueOf(packing);
  const std::size_t count = std::min(pathCount, catalogue.paths.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_ptr<void, FreeDeleter> memory;
      const auto makeView = [&memory](const DataView& plan) -> std::optional<DataView> {
        memory.reset(std::calloc(std::uint64_t{plan.rows} * plan.columns, ElementSize(plan.kind)));
        if (!memory) return std::nullopt;
        return DataView{memory.get(), plan.rows, plan.columns, plan.kind};
      };
      FileDescription description;
      if (LoadFile(catalogue.paths[i].c_str(), makeView, description, BenchContext()) != ErrorCode::kSuccess) {
        state.SkipWithError("a file did not load");
        return;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// The 32 GiB raw file: holes but for the images that are read.
constexpr std::uint32_t kLargeWidth = 4096;
constexpr std::uint32_t kLargeHeight = 4096;
constexpr std::uint32_t kLargeImages = 1024;
constexpr std::uint64_t kLargeImageBytes = std::uint64_t{kLargeWidth} * kLargeHeight * 2;
constexpr std::uint32_t kImagesRead[] = {1, 517, 1022};

struct LargeFile {
  TempFolder folder;
  std::string path;
};

const LargeFile& LargeRawFile() {
  static std::unique_ptr<LargeFile> file;
  if (file) return *file;
  file = std::make_unique<LargeFile>();
  file->path = (file->folder.path / "large.img").string();
  const ImageShape shape{kLargeWidth, kLargeHeight, kLargeImages};
  WriteFile(file->path, BufferFile(BenchPacking::kRaw, kFormatUint16, shape, {}));
  fs::resize_file(file->path, kHeaderSize + kLargeImageBytes * kLargeImages);
  const ImageShape one{kLargeWidth, kLargeHeight, 1};
  const std::vector<std::uint16_t> samples = MakeSensorImage(one, 65535, 4.0);
  std::fstream out(file->path, std::ios::binary | std::ios::in | std::ios::out);
  for (const std::uint32_t k : kImagesRead) {
    out.seekp(static_cast<std::streamoff>(kHeaderSize + k * kLargeImageBytes));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(kLargeImageBytes));
  }
  if (!out) throw std::runtime_error("cannot write " + file->path);
  return *file;
}

void ImageByReadImages(benchmark::State& state, std::uint32_t k, unsigned threads) {
  const LargeFile& file = LargeRawFile();
  OpenedFile opened;
  if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess ||
      GeometryOf(opened).imageCount != kLargeImages) {
    state.SkipWithError("the large file did not open");
    return;
  }
  ReadContext context = BenchContext();
  context.threads = threads;
  for (auto _ : state) {
    std::unique_ptr<void, FreeDeleter> memory(std::malloc(kLargeImageBytes));
    const DataView view{memory.get(), kLargeWidth, kLargeHeight, ElementKind::kUint16};
    if (ReadImages(opened, k, k + 1, view, context) != ErrorCode::kSuccess) {
      state.SkipWithError("the image did not read");
      break;
    }
    benchmark::DoNotOptimize(memory.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeImageBytes));
}

void ImageByPread(benchmark::State& state, std::uint32_t k) {
  const LargeFile& file = LargeRawFile();
  const int descriptor = open(file.path.c_str(), O_RDONLY);
  for (auto _ : state) {
    std::unique_ptr<void, FreeDeleter> memory(std::malloc(kLargeImageBytes));
    auto* bytes = static_cast<char*>(memory.get());
    std::uint64_t done = 0;
    while (done < kLargeImageBytes) {
      const ssize_t got = pread(descriptor, bytes + done, kLargeImageBytes - done,
                                static_cast<off_t>(kHeaderSize + k * kLargeImageBytes + done));
      if (got <= 0) break;
      done += static_cast<std::uint64_t>(got);
    }
    benchmark::DoNotOptimize(memory.get());
  }
  close(descriptor);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeImageBytes));
}

// 512 MiB of 12-bit sensor samples (uint16) in 64 images of 2048 x 2048.
constexpr std::uint32_t kCodedWidth = 2048;
constexpr std::uint32_t kCodedHeight = 2048;
constexpr std::uint32_t kCodedImages = 64;
constexpr std::uint64_t kCodedImageBytes = std::uint64_t{kCodedWidth} * kCodedHeight * 2;
constexpr std::uint32_t kCodedImageRead = 41;

const LargeFile& CodedFile(BenchPacking packing) {
  static std::unique_ptr<LargeFile> files[5];
  auto& file = files[static_cast<int>(packing)];
  if (file) return *file;
  file = std::make_unique<LargeFile>();
  file->path = (file->folder.path / "coded.img").string();
  const ImageShape shape{kCodedWidth, kCodedHeight, kCodedImages};
  const std::vector<std::uint16_t> samples = MakeSensorImage(shape, 4095, 4.0);
  WriteBufferFile(file->path, packing, kFormatUint16, shape, SensorDataBlock(packing, samples, shape));
  return *file;
}

void CodedLoad(benchmark::State& state, BenchPacking packing) {
  const LargeFile& file = CodedFile(packing);
  for (auto _ : state) {
    std::unique_ptr<void, FreeDeleter> memory;
    const auto makeView = [&memory](const DataView& plan) -> std::optional<DataView> {
      memory.reset(std::calloc(std::uint64_t{plan.rows} * plan.columns, ElementSize(plan.kind)));
      if (!memory) return std::nullopt;
      return DataView{memory.get(), plan.rows, plan.columns, plan.kind};
    };
    FileDescription description;
    if (LoadFile(file.path.c_str(), makeView, description, BenchContext()) != ErrorCode::kSuccess) {
      state.SkipWithError("the file did not load");
      return;
    }
  }
}

// The pass that leaves the checkpoints: the open, for byte-delta; for
// deflate the open and the first read past the start, less that read's own
// decode (measured apart, as CodedImage).
void CodedPass(benchmark::State& state, BenchPacking packing) {
  const LargeFile& file = CodedFile(packing);
  for (auto _ : state) {
    OpenedFile opened;
    if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess ||
        MakeCheckpoints(opened, BenchContext()) != ErrorCode::kSuccess) {
      state.SkipWithError("the file did not open");
      return;
    }
  }
}

// Image k after the pass, into fresh memory from malloc or into the same
// memory each time (warm), which leaves the page faults out.
void CodedImage(benchmark::State& state, BenchPacking packing, bool warm) {
  const LargeFile& file = CodedFile(packing);
  OpenedFile opened;
  if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess ||
      MakeCheckpoints(opened, BenchContext()) != ErrorCode::kSuccess) {
    state.SkipWithError("the file did not open");
    return;
  }
  std::unique_ptr<void, FreeDeleter> reused(std::malloc(kCodedImageBytes));
  std::memset(reused.get(), 1, kCodedImageBytes);
  for (auto _ : state) {
    std::unique_ptr<void, FreeDeleter> memory(warm ? nullptr : std::malloc(kCodedImageBytes));
    const DataView view{warm ? reused.get() : memory.get(), kCodedWidth, kCodedHeight, ElementKind::kUint16};
    if (ReadImages(opened, kCodedImageRead, kCodedImageRead + 1, view, BenchContext()) != ErrorCode::kSuccess) {
      state.SkipWithError("the image did not read");
      return;
    }
    benchmark::DoNotOptimize(memory.get());
  }
  const BlockLayout& block = opened.state->layout.block;
  std::uint64_t held = 0;
  std::size_t count = 0;
  if (const auto* coded = std::get_if<vexload::ByteDeltaBlock>(&block)) {
    count = coded->checkpoints.size();
    held = count * sizeof(ByteDeltaCheckpoint);
  }
  if (const auto* deflate = std::get_if<vexload::DeflateBlock>(&block)) {
    count = deflate->checkpoints.checkpoints.size();
    for (const DeflateCheckpoint& checkpoint : deflate->checkpoints.checkpoints) {
      held += sizeof checkpoint + checkpoint.window.size();
    }
  }
  state.counters["checkpoints"] = static_cast<double>(count);
  state.counters["checkpoint_KiB"] = static_cast<double>(held) / 1024;
}

Bytes BytesAt(const std::string& path, std::uint64_t offset, std::uint64_t count) {
  Bytes bytes(static_cast<std::size_t>(count));
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// One checkpoint interval's decode alone: the code of the interval before
// image k from memory into warm memory, from its checkpoint's state.
void ByteDeltaInterval(benchmark::State& state) {
  const LargeFile& file = CodedFile(BenchPacking::kByteDelta);
  OpenedFile opened;
  if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess)
    return state.SkipWithError("the file did not open");
  const std::vector<ByteDeltaCheckpoint>& checkpoints =
      std::get<vexload::ByteDeltaBlock>(opened.state->layout.block).checkpoints;
  const std::uint64_t sample = std::uint64_t{kCodedImageRead} * kCodedWidth * kCodedHeight;
  std::size_t at = 0;
  while (at + 1 < checkpoints.size() && checkpoints[at + 1].sample <= sample) ++at;
  if (at + 1 >= checkpoints.size()) return state.SkipWithError("no interval after image k");
  const ByteDeltaCheckpoint& from = checkpoints[at];
  const ByteDeltaCheckpoint& to = checkpoints[at + 1];
  const Bytes code = BytesAt(file.path, from.offset, to.offset - from.offset + 16);
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(to.sample - from.sample));
  for (auto _ : state) {
    ByteDeltaDecoderState decoder = from.state;
    const ByteDeltaDecodeProgress progress =
        DecodeByteDeltaSamples(decoder, code.data(), code.size(), samples.data(), samples.size());
    if (progress.samplesProduced != samples.size()) return state.SkipWithError("the interval did not decode");
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["interval_MiB"] = static_cast<double>(samples.size() * 2) / (1 << 20);
}

// The same for deflate: one interval inflated raw from its checkpoint, the
// stream's bytes in memory, into warm memory.
void DeflateInterval(benchmark::State& state) {
  const LargeFile& file = CodedFile(BenchPacking::kDeflate);
  OpenedFile opened;
  if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess ||
      MakeCheckpoints(opened, BenchContext()) != ErrorCode::kSuccess) {
    return state.SkipWithError("the file did not open");
  }
  const std::vector<DeflateCheckpoint>& checkpoints =
      std::get<vexload::DeflateBlock>(opened.state->layout.block).checkpoints.checkpoints;
  const std::uint64_t byte = kCodedImageRead * kCodedImageBytes;
  std::size_t at = 0;
  while (at + 1 < checkpoints.size() && checkpoints[at + 1].output <= byte) ++at;
  if (at + 1 >= checkpoints.size()) return state.SkipWithError("no interval after image k");
  const DeflateCheckpoint& from = checkpoints[at];
  const DeflateCheckpoint& to = checkpoints[at + 1];
  const Bytes input = BytesAt(file.path, from.input - 1, to.input - from.input + 64);
  Bytes output(static_cast<std::size_t>(to.output - from.output));
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    if (from.bits != 0) inflatePrime(&z, from.bits, input[0] >> (8 - from.bits));
    inflateSetDictionary(&z, from.window.data(), static_cast<uInt>(from.window.size()));
    z.next_in = const_cast<unsigned char*>(input.data() + 1);
    z.avail_in = static_cast<uInt>(input.size() - 1);
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&z, Z_NO_FLUSH);
    inflateEnd(&z);
    if ((result != Z_OK && result != Z_BUF_ERROR) || z.avail_out != 0) return state.SkipWithError("no inflate");
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["interval_MiB"] = static_cast<double>(output.size()) / (1 << 20);
}

// 256 images of 1024 x 1024 uint16: 512 MiB of samples.
constexpr std::uint32_t kRangeSide = 1024;
constexpr std::uint32_t kRangeImages = 256;
constexpr std::uint64_t kRangeImageBytes = std::uint64_t{kRangeSide} * kRangeSide * 2;

const LargeFile& RangeFile(BenchPacking packing) {
  static std::unique_ptr<LargeFile> files[5];
  auto& file = files[static_cast<int>(packing)];
  if (file) return *file;
  file = std::make_unique<LargeFile>();
  file->path = (file->folder.path / "ranges.img").string();
  const ImageShape shape{kRangeSide, kRangeSide, kRangeImages};
  const std::vector<std::uint16_t> samples = MakeSensorImage(shape, 4095, 4.0);
  WriteBufferFile(file->path, packing, kFormatUint16, shape, SensorDataBlock(packing, samples, shape));
  return *file;
}

void ImageRange(benchmark::State& state, BenchPacking packing, std::uint32_t images, unsigned threads) {
  const LargeFile& file = RangeFile(packing);
  OpenedFile opened;
  if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess ||
      GeometryOf(opened).imageCount != kRangeImages) {
    state.SkipWithError("the file did not open");
    return;
  }
  // Every size on the threads.
  ReadContext context = BenchContext();
  context.threads = threads;
  context.parallelMinimumBytes = 1;
  // Ranges in turn from the file's start, so that each read is of other bytes.
  std::uint32_t first = 0;
  for (auto _ : state) {
    if (first + images > kRangeImages) first = 0;
    const OwnedDataMemory memory(AllocateDataMemory(images * kRangeImageBytes / 2, 2, DataMemoryFill::kUninitialized));
    const DataView view{memory.get(), kRangeSide, std::uint64_t{kRangeSide} * images, ElementKind::kUint16};
    if (!memory || ReadImages(opened, first, first + images, view, context) != ErrorCode::kSuccess) {
      state.SkipWithError("the images did not read");
      break;
    }
    first += images;
    benchmark::DoNotOptimize(memory.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * images * kRangeImageBytes));
}

constexpr std::string_view kSeedScales[] = {"0.05 -12.5\0mm\0x\0", "2 0\num\ny", "1e-3 0\ns\nz", "1 0\nfr\nf",
                                            "1 0\nct\ni"};

template <typename Scan>
void ScaleValues(benchmark::State& state, Scan scan) {
  char buffers[std::size(kSeedScales)][32];
  ScaleInfo scales[std::size(kSeedScales)];
  for (auto _ : state) {
    for (std::size_t i = 0; i < std::size(kSeedScales); ++i) {
      std::memcpy(buffers[i], kSeedScales[i].data(), kSeedScales[i].size());
      buffers[i][kSeedScales[i].size()] = '\0';
      scan(buffers[i], kSeedScales[i].size(), scales[i]);
    }
    benchmark::DoNotOptimize(scales);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kSeedScales)));
}

void ScaleByParseScale(char* value, std::size_t length, ScaleInfo& scale) {
  ParseScale(value, static_cast<std::int32_t>(length), &scale);
}

void ScaleBySscanf(char* value, std::size_t length, ScaleInfo& scale) {
  for (std::size_t i = 0; i < length; ++i) {
    if (value[i] == '\0') value[i] = '\n';
  }
  const std::unique_ptr<char[]> words(new char[2 * (length + 1)]);
  char* unit = words.get();
  char* description = unit + length + 1;
  unit[0] = description[0] = '\0';
  static_cast<void>(std::sscanf(value, "%f %f\n%s\n%s", &scale.factor, &scale.offset, unit, description));
  std::snprintf(scale.unit, sizeof scale.unit, "%s", unit);
  std::snprintf(scale.description, sizeof scale.description, "%s", description);
}

// 32 images of 1 MiB (512 x 1024 uint16 sensor samples) in one packing.
constexpr std::uint32_t kCheckedWidth = 512;
constexpr std::uint32_t kCheckedHeight = 1024;
constexpr std::uint32_t kCheckedImages = 32;
constexpr std::uint64_t kCheckedImageBytes = std::uint64_t{kCheckedWidth} * kCheckedHeight * 2;
constexpr std::uint32_t kCheckedImageRead = 21;

const LargeFile& CheckedFile(BenchPacking packing) {
  static std::unique_ptr<LargeFile> files[5];
  auto& file = files[static_cast<int>(packing)];
  if (file) return *file;
  file = std::make_unique<LargeFile>();
  file->path = (file->folder.path / "checked.img").string();
  const ImageShape shape{kCheckedWidth, kCheckedHeight, kCheckedImages};
  const std::vector<std::uint16_t> samples = MakeSensorImage(shape, 4095, 4.0);
  WriteBufferFile(file->path, packing, kFormatUint16, shape, SensorDataBlock(packing, samples, shape));
  return *file;
}

// Image k into warm memory, with or without the check after it that a host
// makes (IsUnchanged: the file's identity, and for byte-delta and deflate the
// code at the checkpoint the read starts from), or the check alone.
enum class Checked { kRead, kReadAndCheck, kCheck };

void CheckedImage(benchmark::State& state, BenchPacking packing, Checked what) {
  const LargeFile& file = CheckedFile(packing);
  OpenedFile opened;
  if (OpenFile(file.path.c_str(), opened, BenchContext()) != ErrorCode::kSuccess ||
      MakeCheckpoints(opened, BenchContext()) != ErrorCode::kSuccess) {
    return state.SkipWithError("the file did not open");
  }
  std::unique_ptr<void, FreeDeleter> memory(std::malloc(kCheckedImageBytes));
  std::memset(memory.get(), 1, kCheckedImageBytes);
  const DataView view{memory.get(), kCheckedWidth, kCheckedHeight, ElementKind::kUint16};
  const std::uint64_t firstColumn = std::uint64_t{kCheckedImageRead} * kCheckedHeight;
  for (auto _ : state) {
    if (what != Checked::kCheck &&
        ReadImages(opened, kCheckedImageRead, kCheckedImageRead + 1, view, BenchContext()) != ErrorCode::kSuccess) {
      return state.SkipWithError("the image did not read");
    }
    if (what != Checked::kRead && !IsUnchanged(opened, firstColumn)) {
      return state.SkipWithError("the file is taken as changed");
    }
    benchmark::DoNotOptimize(memory.get());
  }
}

void RegisterAll() {
  using benchmark::RegisterBenchmark;
  constexpr auto ms = benchmark::kMillisecond;
  const std::pair<const char*, BenchPacking> packings[] = {{"raw", BenchPacking::kRaw},
                                                           {"packed12", BenchPacking::kPacked12},
                                                           {"deflate", BenchPacking::kDeflate},
                                                           {"byte_delta", BenchPacking::kByteDelta}};
  for (const auto& [name, packing] : packings) {
    const std::string prefix = std::string("Catalogue/") + name;
    RegisterBenchmark((prefix + "/open").c_str(), CatalogueOpen, packing)->Unit(ms)->UseRealTime()->Iterations(1);
    RegisterBenchmark((prefix + "/floor").c_str(), CatalogueFloor, packing)->Unit(ms)->UseRealTime()->Iterations(1);
    // A deflate load costs a millisecond or more: a fifth of the paths give its rate.
    const std::size_t loads = packing == BenchPacking::kDeflate ? 2000 : 10000;
    RegisterBenchmark((prefix + "/load").c_str(), CatalogueLoad, packing, loads)
        ->Unit(ms)
        ->UseRealTime()
        ->Iterations(1);
  }
  for (const auto& [name, packing] :
       {std::pair{"ByteDelta512", BenchPacking::kByteDelta}, std::pair{"Deflate512", BenchPacking::kDeflate}}) {
    const std::string prefix = name;
    RegisterBenchmark((prefix + "/load").c_str(), CodedLoad, packing)->Unit(ms)->UseRealTime();
    RegisterBenchmark((prefix + "/pass").c_str(), CodedPass, packing)->Unit(ms)->UseRealTime();
    for (const bool warm : {false, true}) {
      const std::string image = prefix + "/image_" + std::to_string(kCodedImageRead) + (warm ? "/warm_memory" : "");
      RegisterBenchmark(image.c_str(), CodedImage, packing, warm)->Unit(ms)->UseRealTime();
    }
  }
  for (const auto& [name, packing] :
       {std::pair{"raw", BenchPacking::kRaw}, std::pair{"byte_delta", BenchPacking::kByteDelta},
        std::pair{"deflate", BenchPacking::kDeflate}}) {
    const std::string prefix = std::string("Checked1MiB/") + name;
    constexpr auto us = benchmark::kMicrosecond;
    RegisterBenchmark((prefix + "/read_image").c_str(), CheckedImage, packing, Checked::kRead)->Unit(us)->UseRealTime();
    RegisterBenchmark((prefix + "/read_image_checked").c_str(), CheckedImage, packing, Checked::kReadAndCheck)
        ->Unit(us)
        ->UseRealTime();
    RegisterBenchmark((prefix + "/check").c_str(), CheckedImage, packing, Checked::kCheck)->Unit(us)->UseRealTime();
  }
  RegisterBenchmark("ByteDelta512/decode_one_interval", ByteDeltaInterval)->Unit(ms)->UseRealTime();
  RegisterBenchmark("Deflate512/inflate_one_interval", DeflateInterval)->Unit(ms)->UseRealTime();
  for (const auto& [name, packing] :
       {std::pair{"raw", BenchPacking::kRaw}, std::pair{"packed12", BenchPacking::kPacked12}}) {
    for (const std::uint32_t mib : {2, 4, 8, 16, 32, 64}) {
      for (const unsigned threads : {1u, 0u}) {
        const std::string range = std::string("ImageRange/") + name + "/" + std::to_string(mib) + "MiB/" +
                                  (threads == 1 ? "one_thread" : "default");
        RegisterBenchmark(range.c_str(), ImageRange, packing, mib / 2, threads)->Unit(ms)->UseRealTime();
      }
    }
  }
  RegisterBenchmark("Scales/parse_scale", ScaleValues<decltype(&ScaleByParseScale)>, &ScaleByParseScale);
  RegisterBenchmark("Scales/sscanf", ScaleValues<decltype(&ScaleBySscanf)>, &ScaleBySscanf);
  for (const std::uint32_t k : kImagesRead) {
    const std::string prefix = "Image32GiB/" + std::to_string(k);
    RegisterBenchmark((prefix + "/read_images").c_str(), ImageByReadImages, k, 0u)->Unit(ms)->UseRealTime();
    RegisterBenchmark((prefix + "/read_images_1thread").c_str(), ImageByReadImages, k, 1u)->Unit(ms)->UseRealTime();
    RegisterBenchmark((prefix + "/pread").c_str(), ImageByPread, k)->Unit(ms)->UseRealTime();
  }
}

}  // namespace
}  // namespace vexload::bench

int main(int argc, char** argv) {
  // Every array fresh memory, as a first read sees it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vexload::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
