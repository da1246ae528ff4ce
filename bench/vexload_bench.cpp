// Load speed of every reader, whole call and reader alone, beside the
// references a reader is measured against: a plain fread into fresh memory,
// memcpy, and the bare one-shot inflate of the same stream (zlib, and
// libdeflate and ISA-L where found).
//
// Files lie in the temporary directory and are read many times, so the page
// cache is warm. Set VEXLOAD_BENCH_SCALING=1 for the 1 MB to 1 GB series.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#if VEXLOAD_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if VEXLOAD_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "bench/bench_images.h"
#include "core/data_memory.h"
#include "core/huge_pages.h"
#include "core/input_stream.h"
#include "core/worker_pool.h"
#include "header/data_block_plan.h"
#include "host/mex/entry_point.h"
#include "host/mex/owned_array.h"
#include "load/load_file.h"
#include "readers/byte_delta_decoder.h"
#include "readers/column_reader.h"
#include "readers/data_block.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

namespace vexload::bench {
namespace {

// What every load of the benchmarks is given; a benchmark sets the threads
// and the parallel size while it runs.
ReadContext& BenchContext() {
  static ReadContext context;
  return context;
}

struct BenchFile {
  std::filesystem::path path;
  BenchPacking packing = BenchPacking::kRaw;
  host::mxClassID elementClass = host::mxUINT16_CLASS;
  ImageShape shape;
  std::uint64_t arrayBytes = 0;
  std::uint64_t dataBlockBytes = 0;
  Bytes deflateStream;  // the zlib stream, for the bare inflate references
  Bytes byteDeltaCode;  // the byte-delta code, for the decoder alone
  Bytes expected;       // the array's bytes a load must give

  BenchFile() = default;
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  ~BenchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// kSmooth12 is a 12-bit image of little noise, whose byte-delta code is
// nearly all nibble runs; kSensor12's switches between nibble runs and 8-bit
// differences every few bytes.
enum class Content { kSensor16, kSensor12, kSensor8, kSmooth12, kFloatField, kDoubleField };

struct BenchCase {
  const char* name;
  BenchPacking packing;
  Content content;
  ImageShape shape;
};

std::unique_ptr<BenchFile> MakeBenchFile(const BenchCase& benchCase) {
  auto file = std::make_unique<BenchFile>();
  file->path = testing::UnusedTempPath(".img");
  file->packing = benchCase.packing;
  file->shape = benchCase.shape;
  Bytes block;
  std::int32_t format = kFormatUint16;
  switch (benchCase.content) {
    case Content::kSensor16:
    case Content::kSensor12:
    case Content::kSensor8:
    case Content::kSmooth12: {
      const std::uint16_t top = benchCase.content == Content::kSensor8    ? 255
                                : benchCase.content == Content::kSensor16 ? 65535
                                                                          : 4095;
      const double noise =
          benchCase.content == Content::kSensor8 || benchCase.content == Content::kSmooth12 ? 1.5 : 4.0;
      const std::vector<std::uint16_t> samples = MakeSensorImage(benchCase.shape, top, noise);
      if (benchCase.packing == BenchPacking::kRaw && benchCase.content == Content::kSensor8) {
        // A raw uint8 array: one byte a sample.
        Bytes bytes(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) bytes[i] = static_cast<std::uint8_t>(samples[i]);
        file->expected = bytes;
        block = std::move(bytes);
        format = kFormatUint8;
        file->elementClass = host::mxUINT8_CLASS;
        file->arrayBytes = samples.size();
      } else {
        block = SensorDataBlock(benchCase.packing, samples, benchCase.shape);
        file->expected = RawBlock(samples.data(), samples.size() * 2);
        file->elementClass = host::mxUINT16_CLASS;
        file->arrayBytes = samples.size() * 2;
      }
      break;
    }
    case Content::kFloatField: {
      const std::vector<float> field = MakeFloatField(benchCase.shape);
      block = benchCase.packing == BenchPacking::kDeflate ? DeflateBlock(field.data(), field.size() * 4)
                                                          : RawBlock(field.data(), field.size() * 4);
      file->expected = RawBlock(field.data(), field.size() * 4);
      format = kFormatSingle;
      file->elementClass = host::mxSINGLE_CLASS;
      file->arrayBytes = field.size() * 4;
      break;
    }
    case Content::kDoubleField: {
      const std::vector<float> field = MakeFloatField(benchCase.shape);
      const std::vector<double> wide(field.begin(), field.end());
      block = RawBlock(wide.data(), wide.size() * 8);
      file->expected = block;
      format = kFormatDouble;
      file->elementClass = host::mxDOUBLE_CLASS;
      file->arrayBytes = wide.size() * 8;
      break;
    }
  }
  file->dataBlockBytes = block.size();
  if (benchCase.packing == BenchPacking::kDeflate) file->deflateStream.assign(block.begin() + 4, block.end());
  if (benchCase.packing == BenchPacking::kByteDelta) file->byteDeltaCode.assign(block.begin() + 2, block.end());
  WriteBufferFile(file->path.string(), benchCase.packing, format, benchCase.shape, block);
  return file;
}

// One file per case for the whole run; the scaling series keeps only the
// latest one, since its files reach a gigabyte.
const BenchFile& FileFor(const BenchCase& benchCase, bool keepOnlyThis) {
  static std::map<std::string, std::unique_ptr<BenchFile>> files;
  const std::string key = std::string(benchCase.name) + "/" + std::to_string(benchCase.shape.Samples());
  auto found = files.find(key);
  if (found != files.end()) return *found->second;
  if (keepOnlyThis) files.clear();
  return *files.emplace(key, MakeBenchFile(benchCase)).first->second;
}

void SetRates(benchmark::State& state, const BenchFile& file) {
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.arrayBytes));
  state.counters["samples/s"] =
      benchmark::Counter(iterations * static_cast<double>(file.shape.Samples()), benchmark::Counter::kIsRate);
  state.counters["block_MB"] = static_cast<double>(file.dataBlockBytes) / 1e6;
}

bool IsUnsupported(const host::CallOutcome& outcome) {
  return outcome.errorRaised && outcome.errorMessage.find("error #3") != std::string::npos;
}

// The file's loaded Data against the samples it was made from; an empty
// answer means they agree.
std::string CheckLoadedData(host::MemoryHost& host, const BenchFile& file) {
  host::CallOutcome outcome = testing::LoadPath(host, file.path.string());
  if (outcome.errorRaised || outcome.result == nullptr) return outcome.errorMessage;
  const host::mxArray* data = host::GetField(outcome.result, "Data");
  std::string problem;
  if (host::DataBytes(data) != file.expected.size() ||
      std::memcmp(host::mxGetData(data), file.expected.data(), file.expected.size()) != 0) {
    problem = "loaded data differ from the samples written";
  }
  host::mxDestroyArray(outcome.result);
  return problem;
}

void RunWholeCall(benchmark::State& state, const BenchFile& file) {
  host::MemoryHost host;
  const std::string path = file.path.string();
  if (!file.expected.empty()) {
    const std::string problem = CheckLoadedData(host, file);
    if (!problem.empty()) {
      state.SkipWithError(problem.find("error #3") != std::string::npos ? "this build has no reader for the packing"
                                                                        : problem.c_str());
      for (auto _ : state) {
      }
      return;
    }
  }
  for (auto _ : state) {
    host::CallOutcome outcome = testing::LoadPath(host, path);
    if (IsUnsupported(outcome)) {
      state.SkipWithError("this build has no reader for the packing");
      return;
    }
    if (outcome.errorRaised || outcome.result == nullptr) {
      state.SkipWithError(outcome.errorMessage.c_str());
      return;
    }
    benchmark::DoNotOptimize(outcome.result);
    host::mxDestroyArray(outcome.result);
  }
  SetRates(state, file);
}

void WholeCall(benchmark::State& state, BenchCase benchCase) { RunWholeCall(state, FileFor(benchCase, false)); }

// A user's loop loads the same file again and again: the allocator hands
// back the memory of the array just freed, already faulted in. While one of
// these lives, freed arrays stay in the heap instead of going back to the
// kernel (main() otherwise makes every array fresh memory).
struct SteadyStateAllocator {
  static constexpr int kFreshMmapThreshold = 128 * 1024;
  explicit SteadyStateAllocator(bool steady) : steady(steady) {
    if (!steady) return;
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  ~SteadyStateAllocator() {
    if (!steady) return;
    mallopt(M_MMAP_THRESHOLD, kFreshMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kFreshMmapThreshold);
    malloc_trim(0);
  }
  SteadyStateAllocator(const SteadyStateAllocator&) = delete;
  SteadyStateAllocator& operator=(const SteadyStateAllocator&) = delete;
  bool steady;
};

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// The whole load as the entry point makes it, into an array of calloc, as a
// host that makes its own zero-filled arrays (the MEX file's), with or
// without the huge-page advice; fresh memory for every array, or the steady
// state of a loop over the same file. (The memory host's own arrays are
// placed and advised already, see core/data_memory.h.)
void LoadWithAdvice(benchmark::State& state, BenchCase benchCase, HugePageAdvice advice, bool steady) {
  const BenchFile& file = FileFor(benchCase, false);
  const std::string path = file.path.string();
  const SteadyStateAllocator allocator(steady);
  for (auto _ : state) {
    std::unique_ptr<void, FreeDeleter> data;
    const auto makeView = [&data](const DataView& plan) -> std::optional<DataView> {
      DataView view{nullptr, plan.rows, plan.columns, plan.kind};
      data.reset(std::calloc(static_cast<std::size_t>(ByteCount(view)) + 1, 1));
      if (!data) return std::nullopt;
      view.elements = data.get();
      return view;
    };
    FileDescription description;
    const ErrorCode code = LoadFile(path.c_str(), makeView, description, BenchContext(), advice).code;
    if (code != ErrorCode::kSuccess) {
      state.SkipWithError(code == ErrorCode::kInvalidFormat ? "this build has no reader for the packing"
                                                            : "load failed");
      return;
    }
    benchmark::DoNotOptimize(data.get());
  }
  SetRates(state, file);
}

Packing ReaderPacking(BenchPacking packing) {
  switch (packing) {
    case BenchPacking::kRaw: return Packing::kRaw;
    case BenchPacking::kByteDelta: return Packing::kByteDelta;
    case BenchPacking::kPacked8: return Packing::kPacked8;
    case BenchPacking::kPacked12: return Packing::kPacked12;
    case BenchPacking::kDeflate: return Packing::kDeflate;
  }
  return Packing::kRaw;
}

// The reader alone: the file is open and at the data block, the array made.
void ReaderAlone(benchmark::State& state, BenchCase benchCase) {
  const BenchFile& file = FileFor(benchCase, false);
  host::MemoryHost host;
  const Packing packing = ReaderPacking(file.packing);
  for (auto _ : state) {
    state.PauseTiming();
    InputStream stream;
    OpenInputStream(stream, file.path.string().c_str());
    SeekTo(stream, 256, {});
    host::OwnedArray array = testing::MakeArray(file.elementClass, file.shape.width, file.shape.Columns());
    state.ResumeTiming();
    const ErrorCode code = testing::ReadBlock(stream, packing, testing::ViewOf(array.get())).code;
    state.PauseTiming();
    if (code == ErrorCode::kInvalidFormat) {
      state.SkipWithError("this build has no reader for the packing");
      return;
    }
    if (code != ErrorCode::kSuccess) {
      state.SkipWithError("reader failed");
      return;
    }
    array.reset();
    state.ResumeTiming();
  }
  SetRates(state, file);
}

// What a user writes instead of a raw load: fopen, fseek, fread into zeroed
// memory, fresh (lazily mapped) or, in the steady state, the heap's own.
void FreadIntoZeroedMemory(benchmark::State& state, BenchCase benchCase, bool steady) {
  const BenchFile& file = FileFor(benchCase, false);
  const std::string path = file.path.string();
  const SteadyStateAllocator allocator(steady);
  for (auto _ : state) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    std::fseek(stream, 256, SEEK_SET);
    void* memory = std::calloc(file.arrayBytes, 1);
    const std::size_t got = std::fread(memory, 1, file.arrayBytes, stream);
    std::fclose(stream);
    benchmark::DoNotOptimize(got);
    std::free(memory);
  }
  SetRates(state, file);
}

void MemcpyWarm(benchmark::State& state, BenchCase benchCase) {
  const BenchFile& file = FileFor(benchCase, false);
  std::vector<unsigned char> from(file.arrayBytes, 1), to(file.arrayBytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  SetRates(state, file);
}

using ByteDeltaDecoder = ByteDeltaDecodeProgress (*)(ByteDeltaDecoderState&, const std::uint8_t*, std::size_t,
                                                     std::uint16_t*, std::size_t);

// The whole code decoded as the byte-delta reader decodes it, in buffers of
// its read-ahead size; false when the code runs out first.
bool DecodeAsTheReader(ByteDeltaDecoder decode, const Bytes& code, std::uint16_t* samples, std::size_t sampleCount) {
  ByteDeltaDecoderState decoderState;
  std::size_t used = 0;
  std::size_t produced = 0;
  while (produced < sampleCount) {
    const std::size_t available = std::min(code.size() - used, kByteDeltaReadAheadBytes);
    const ByteDeltaDecodeProgress progress =
        decode(decoderState, code.data() + used, available, samples + produced, sampleCount - produced);
    used += progress.bytesUsed;
    produced += progress.samplesProduced;
    if (progress.samplesProduced == 0 && progress.bytesUsed == 0) return false;
  }
  return true;
}

// The byte-delta decoder alone, from the code in memory into one warm array:
// no file, no page faults.
void WarmByteDeltaDecode(benchmark::State& state, BenchCase benchCase, ByteDeltaDecoder decode) {
  const BenchFile& file = FileFor(benchCase, false);
  std::vector<std::uint16_t> samples(file.shape.Samples(), 0);
  if (!DecodeAsTheReader(decode, file.byteDeltaCode, samples.data(), samples.size()) ||
      std::memcmp(samples.data(), file.expected.data(), file.expected.size()) != 0) {
    state.SkipWithError("decoded samples differ from the samples written");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeAsTheReader(decode, file.byteDeltaCode, samples.data(), samples.size()));
    benchmark::ClobberMemory();
  }
  SetRates(state, file);
}

using InflateFunction = int (*)(void*, std::size_t*, const void*, std::size_t);

// The bare one-shot inflate of the file's stream into a fresh array, the
// work the deflate reader cannot avoid.
// With freshMemory false the destination is one warm buffer: the decoder's
// own speed, without the page faults of a new array.
void BareInflate(benchmark::State& state, BenchCase benchCase, InflateFunction inflate, bool freshMemory) {
  const BenchFile& file = FileFor(benchCase, false);
  std::vector<unsigned char> warm(freshMemory ? 0 : file.arrayBytes, 0);
  for (auto _ : state) {
    void* memory = freshMemory ? std::calloc(file.arrayBytes, 1) : warm.data();
    std::size_t produced = file.arrayBytes;
    const int result = inflate(memory, &produced, file.deflateStream.data(), file.deflateStream.size());
    if (freshMemory) std::free(memory);
    if (result != Z_OK || produced != file.arrayBytes) {
      state.SkipWithError("inflate failed");
      return;
    }
  }
  SetRates(state, file);
}

// A possible deflate reader: the stream read from the file in 64 KiB pieces
// and inflated as it arrives, so no buffer of the whole stream is filled.
void StreamedInflateFromFile(benchmark::State& state, BenchCase benchCase) {
  const BenchFile& file = FileFor(benchCase, false);
  const std::string path = file.path.string();
  std::vector<unsigned char> piece(64 * 1024);
  for (auto _ : state) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    std::fseek(stream, 256 + 4, SEEK_SET);
    void* memory = std::calloc(file.arrayBytes, 1);
    z_stream z{};
    inflateInit(&z);
    z.next_out = static_cast<Bytef*>(memory);
    z.avail_out = static_cast<uInt>(file.arrayBytes);
    int result = Z_OK;
    std::size_t left = file.deflateStream.size();
    while (result == Z_OK && left > 0) {
      const std::size_t got = std::fread(piece.data(), 1, std::min(left, piece.size()), stream);
      if (got == 0) break;
      left -= got;
      z.next_in = piece.data();
      z.avail_in = static_cast<uInt>(got);
      result = inflate(&z, Z_NO_FLUSH);
    }
    const bool complete = result == Z_STREAM_END && z.total_out == file.arrayBytes;
    inflateEnd(&z);
    std::fclose(stream);
    std::free(memory);
    if (!complete) {
      state.SkipWithError("streamed inflate failed");
      return;
    }
  }
  SetRates(state, file);
}

int ZlibUncompress(void* destination, std::size_t* bytes, const void* source, std::size_t sourceBytes) {
  uLongf produced = *bytes;
  const int result = uncompress(static_cast<Bytef*>(destination), &produced, static_cast<const Bytef*>(source),
                                static_cast<uLong>(sourceBytes));
  *bytes = produced;
  return result;
}

#if VEXLOAD_HAVE_LIBDEFLATE
int LibdeflateOneShot(void* destination, std::size_t* bytes, const void* source, std::size_t sourceBytes) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(decompressor, source, sourceBytes, destination, *bytes, &produced);
  libdeflate_free_decompressor(decompressor);
  *bytes = produced;
  return result == LIBDEFLATE_SUCCESS ? Z_OK : Z_DATA_ERROR;
}
#endif

#if VEXLOAD_HAVE_ISAL
// One isal_inflate call over the whole stream, zlib wrapper and Adler-32
// checked; its state is allocated per call, as libdeflate's decompressor is.
int IsalOneShot(void* destination, std::size_t* bytes, const void* source, std::size_t sourceBytes) {
  const std::unique_ptr<inflate_state> state(new inflate_state);
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB;
  state->next_in = static_cast<std::uint8_t*>(const_cast<void*>(source));
  state->avail_in = static_cast<std::uint32_t>(sourceBytes);
  state->next_out = static_cast<std::uint8_t*>(destination);
  state->avail_out = static_cast<std::uint32_t>(*bytes);
  const int result = isal_inflate(state.get());
  *bytes = state->total_out;
  return result == ISAL_DECOMP_OK && state->block_state == ISAL_BLOCK_FINISH ? Z_OK : Z_DATA_ERROR;
}
#endif

constexpr ImageShape kImage{2048, 2048, 2};

const BenchCase kRaw16{"raw_uint16", BenchPacking::kRaw, Content::kSensor16, kImage};
const BenchCase kRaw8{"raw_uint8", BenchPacking::kRaw, Content::kSensor8, kImage};
const BenchCase kRawSingle{"raw_single", BenchPacking::kRaw, Content::kFloatField, kImage};
const BenchCase kRawDouble{"raw_double", BenchPacking::kRaw, Content::kDoubleField, kImage};
const BenchCase kByteDelta{"byte_delta_uint16", BenchPacking::kByteDelta, Content::kSensor12, kImage};
const BenchCase kByteDeltaSmooth{"byte_delta_smooth_uint16", BenchPacking::kByteDelta, Content::kSmooth12, kImage};
const BenchCase kPacked8{"packed8_uint16", BenchPacking::kPacked8, Content::kSensor8, kImage};
const BenchCase kPacked12{"packed12_uint16", BenchPacking::kPacked12, Content::kSensor12, kImage};
const BenchCase kDeflate16{"deflate_uint16", BenchPacking::kDeflate, Content::kSensor12, kImage};
const BenchCase kDeflateSingle{"deflate_single", BenchPacking::kDeflate, Content::kFloatField, kImage};

void ScalingLoad(benchmark::State& state, BenchPacking packing) {
  const std::uint64_t blockBytes = static_cast<std::uint64_t>(state.range(0)) << 20;
  const ImageShape shape{2048, static_cast<std::uint32_t>(blockBytes / (2048 * 2)), 1};
  const BenchCase benchCase{packing == BenchPacking::kRaw ? "scale_raw" : "scale_byte_delta", packing,
                            Content::kSensor12, shape};
  RunWholeCall(state, FileFor(benchCase, true));
}

// ---- Threads inside one load, the byte-delta read-ahead ---------------------

struct ThreadsCase {
  const char* name;
  BenchPacking packing;
  Content content;
  std::size_t elementSize;
};

const ThreadsCase kThreadsRaw16{"raw_uint16", BenchPacking::kRaw, Content::kSensor16, 2};
const ThreadsCase kThreadsRawSingle{"raw_single", BenchPacking::kRaw, Content::kFloatField, 4};
const ThreadsCase kThreadsPacked8{"packed8_uint16", BenchPacking::kPacked8, Content::kSensor8, 2};
const ThreadsCase kThreadsPacked12{"packed12_uint16", BenchPacking::kPacked12, Content::kSensor12, 2};

// Word by word, enough to tell two arrays apart.
std::uint64_t Digest(const void* bytes, std::size_t count) {
  std::uint64_t digest = 0x9E3779B97F4A7C15u;
  const auto* words = static_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, words + i, 8);
    digest = (digest ^ word) * 0x100000001B3u;
  }
  for (; i < count; ++i) digest = (digest ^ words[i]) * 0x100000001B3u;
  return digest;
}

// A file whose array has mib MiB, M = 2048; its expected bytes are kept as a
// digest only, since these files reach 512 MiB.
struct LargeFile {
  std::unique_ptr<BenchFile> file;
  std::uint64_t digest = 0;
};

const LargeFile& LargeFileFor(const ThreadsCase& threadsCase, std::uint64_t mib) {
  static std::map<std::string, LargeFile> files;
  const std::string key = std::string(threadsCase.name) + "/" + std::to_string(mib);
  auto found = files.find(key);
  if (found != files.end()) return found->second;
  const ImageShape shape{2048, static_cast<std::uint32_t>((mib << 20) / (2048 * threadsCase.elementSize)), 1};
  const BenchCase benchCase{threadsCase.name, threadsCase.packing, threadsCase.content, shape};
  LargeFile large;
  large.file = MakeBenchFile(benchCase);
  large.digest = Digest(large.file->expected.data(), large.file->expected.size());
  Bytes().swap(large.file->expected);
  return files.emplace(key, std::move(large)).first->second;
}

// Where the array of a load comes from: calloc, as a host that makes the
// array itself (the MEX file's mxCreateNumericArray); the library's own
// placement (core/data_memory.h), as in the Python module; or malloc, as the
// oct-file's allocator, with the zeros the load writes first
// (ArrayElements::kUninitialized), or without them, as a load that writes no
// zeros ahead of its reader would.
enum class ArrayMemory { kHostCalloc, kPlaced, kHostMalloc };

struct BenchArray {
  ArrayMemory source = ArrayMemory::kHostCalloc;
  void* memory = nullptr;
  BenchArray() = default;
  BenchArray(const BenchArray&) = delete;
  BenchArray& operator=(const BenchArray&) = delete;
  ~BenchArray() { Release(); }
  void Release() {
    if (source == ArrayMemory::kPlaced) {
      FreeDataMemory(memory);
    } else {
      std::free(memory);
    }
    memory = nullptr;
  }
};

// One whole load into a new array of the array's source.
bool LoadInto(const std::string& path, BenchArray& array) {
  const auto makeView = [&array](const DataView& plan) -> std::optional<DataView> {
    DataView view{nullptr, plan.rows, plan.columns, plan.kind};
    array.Release();
    const auto bytes = static_cast<std::size_t>(ByteCount(view));
    switch (array.source) {
      case ArrayMemory::kPlaced:
        array.memory = AllocateDataMemory(ElementCount(view), ElementSize(view.kind), DataMemoryFill::kZeroed);
        break;
      case ArrayMemory::kHostCalloc: array.memory = std::calloc(bytes, 1); break;
      case ArrayMemory::kHostMalloc: array.memory = std::malloc(bytes); break;
    }
    if (array.memory == nullptr) return std::nullopt;
    view.elements = array.memory;
    return view;
  };
  FileDescription description;
  return LoadFile(path.c_str(), makeView, description, BenchContext()).Succeeded();
}

// The thread count of a benchmark (1, or 0 for the default) and the smallest
// array read on threads (0: the library's), while it runs.
struct ContextWhileRunning {
  ContextWhileRunning(unsigned threads, std::uint64_t minimumBytes) {
    BenchContext().threads = threads;
    BenchContext().parallelMinimumBytes = minimumBytes;
  }
  ~ContextWhileRunning() { BenchContext() = ReadContext{}; }
  ContextWhileRunning(const ContextWhileRunning&) = delete;
  ContextWhileRunning& operator=(const ContextWhileRunning&) = delete;
};

struct ThreadedLoadOptions {
  std::uint64_t mib = 64;
  unsigned threads = 0;  // 0: the default
  bool steady = false;
  ArrayMemory memory = ArrayMemory::kHostCalloc;
  std::uint64_t minimumBytes = 0;  // 0: the library's default
};

// The whole load of a large file, on one thread or on the default threads,
// into fresh arrays or in the steady state of a loop over the file.
void ThreadedLoad(benchmark::State& state, ThreadsCase threadsCase, ThreadedLoadOptions options) {
  const LargeFile& large = LargeFileFor(threadsCase, options.mib);
  const std::string path = large.file->path.string();
  const ContextWhileRunning context(options.threads, options.minimumBytes);
  const SteadyStateAllocator allocator(options.steady);
  BenchArray array;
  array.source = options.memory;
  if (!LoadInto(path, array) ||
      Digest(array.memory, static_cast<std::size_t>(large.file->arrayBytes)) != large.digest) {
    state.SkipWithError("loaded data differ from the samples written");
    return;
  }
  for (auto _ : state) {
    if (!LoadInto(path, array)) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(array.memory);
  }
  state.counters["threads"] = ThreadsOf(BenchContext());
  SetRates(state, *large.file);
}

void RegisterThreads() {
  using benchmark::RegisterBenchmark;
  const auto ms = benchmark::kMillisecond;
  const ThreadsCase* const cases[] = {&kThreadsRaw16, &kThreadsRawSingle, &kThreadsPacked8, &kThreadsPacked12};
  for (const bool steady : {false, true}) {
    for (const ThreadsCase* threadsCase : cases) {
      for (const std::uint64_t mib : {64, 512}) {
        for (const unsigned threads : {1u, 0u}) {
          const std::string name = std::string("Threads/") + (steady ? "steady/" : "fresh/") + threadsCase->name + "/" +
                                   std::to_string(mib) + "MiB/" + (threads == 1 ? "one_thread" : "default");
          RegisterBenchmark(name.c_str(), ThreadedLoad, *threadsCase, ThreadedLoadOptions{mib, threads, steady})
              ->Unit(ms)
              ->UseRealTime();
        }
      }
    }
  }
  // Where threads begin to pay: every size read on the threads.
  for (const bool steady : {false, true}) {
    for (const ThreadsCase* threadsCase : {&kThreadsRaw16, &kThreadsPacked8, &kThreadsPacked12}) {
      for (const std::uint64_t mib : {2, 4, 8, 16, 32, 64}) {
        for (const unsigned threads : {1u, 0u}) {
          const std::string name = std::string("Threads/break_even/") + (steady ? "steady/" : "fresh/") +
                                   threadsCase->name + "/" + std::to_string(mib) + "MiB/" +
                                   (threads == 1 ? "one_thread" : "default");
          RegisterBenchmark(name.c_str(), ThreadedLoad, *threadsCase,
                            ThreadedLoadOptions{mib, threads, steady, ArrayMemory::kHostCalloc, 1})
              ->Unit(ms)
              ->UseRealTime();
        }
      }
    }
  }
  // The oct-file's array: memory of malloc, which the load writes whole.
  for (const unsigned threads : {1u, 0u}) {
    const std::string name =
        std::string("Threads/malloc/raw_uint16/512MiB/") + (threads == 1 ? "one_thread" : "default");
    RegisterBenchmark(name.c_str(), ThreadedLoad, kThreadsRaw16,
                      ThreadedLoadOptions{512, threads, false, ArrayMemory::kHostMalloc})
        ->Unit(ms)
        ->UseRealTime();
  }
  // The library's own placement of a 32 MiB array against calloc, one thread.
  for (const ArrayMemory memory : {ArrayMemory::kHostCalloc, ArrayMemory::kPlaced}) {
    const std::string name =
        std::string("Placement/fresh/raw_uint16/32MiB/") + (memory == ArrayMemory::kPlaced ? "placed" : "calloc");
    RegisterBenchmark(name.c_str(), ThreadedLoad, kThreadsRaw16, ThreadedLoadOptions{32, 1, false, memory})
        ->Unit(ms)
        ->UseRealTime();
  }
  // The thread count against the speed, to choose the default.
  const char* counts = std::getenv("VEXLOAD_BENCH_THREAD_COUNTS");
  if (counts != nullptr && std::strcmp(counts, "1") == 0) {
    for (const ThreadsCase* threadsCase : cases) {
      for (const unsigned threads : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 15u}) {
        const std::string name =
            std::string("Threads/count/") + threadsCase->name + "/512MiB/" + std::to_string(threads);
        RegisterBenchmark(name.c_str(), ThreadedLoad, *threadsCase, ThreadedLoadOptions{512, threads})
            ->Unit(ms)
            ->UseRealTime();
      }
    }
  }
}

void RegisterAll() {
  using benchmark::RegisterBenchmark;
  const auto ms = benchmark::kMillisecond;
  for (const BenchCase* benchCase : {&kRaw16, &kRaw8, &kRawSingle, &kRawDouble, &kByteDelta, &kByteDeltaSmooth,
                                     &kPacked8, &kPacked12, &kDeflate16, &kDeflateSingle}) {
    RegisterBenchmark((std::string("Load/") + benchCase->name).c_str(), WholeCall, *benchCase)->Unit(ms)->UseRealTime();
    RegisterBenchmark((std::string("Reader/") + benchCase->name).c_str(), ReaderAlone, *benchCase)
        ->Unit(ms)
        ->UseRealTime();
  }
  for (const BenchCase* benchCase : {&kRaw16, &kRawSingle}) {
    RegisterBenchmark((std::string("Ref/fread_calloc/") + benchCase->name).c_str(), FreadIntoZeroedMemory, *benchCase,
                      false)
        ->Unit(ms)
        ->UseRealTime();
  }
  // The huge-page advice on and off, side by side: every array fresh, and the
  // steady state of one file loaded again and again.
  for (const bool steady : {false, true}) {
    const std::string state = steady ? "HugePages/steady/" : "HugePages/fresh/";
    for (const BenchCase* benchCase : {&kRaw16, &kRawSingle, &kPacked8, &kPacked12, &kByteDelta, &kDeflate16}) {
      for (const HugePageAdvice advice : {HugePageAdvice::kNone, HugePageAdvice::kAdvise}) {
        const char* variant = advice == HugePageAdvice::kAdvise ? "/advised" : "/not_advised";
        RegisterBenchmark((state + benchCase->name + variant).c_str(), LoadWithAdvice, *benchCase, advice, steady)
            ->Unit(ms)
            ->UseRealTime();
      }
    }
    for (const BenchCase* benchCase : {&kRaw16, &kRawSingle}) {
      RegisterBenchmark((state + "fread_calloc/" + benchCase->name).c_str(), FreadIntoZeroedMemory, *benchCase, steady)
          ->Unit(ms)
          ->UseRealTime();
    }
  }
  RegisterBenchmark("Ref/memcpy/raw_uint16", MemcpyWarm, kRaw16)->Unit(ms)->UseRealTime();
  for (const BenchCase* benchCase : {&kByteDelta, &kByteDeltaSmooth}) {
    RegisterBenchmark((std::string("Decode/") + benchCase->name).c_str(), WarmByteDeltaDecode, *benchCase,
                      ByteDeltaDecoder{DecodeByteDeltaSamples})
        ->Unit(ms)
        ->UseRealTime();
    RegisterBenchmark((std::string("Ref/byte_delta_byte_table/") + benchCase->name).c_str(), WarmByteDeltaDecode,
                      *benchCase, ByteDeltaDecoder{DecodeByteDeltaSamplesByTable})
        ->Unit(ms)
        ->UseRealTime();
  }
  for (const BenchCase* benchCase : {&kDeflate16, &kDeflateSingle}) {
    RegisterBenchmark((std::string("Ref/zlib_streamed_from_file/") + benchCase->name).c_str(), StreamedInflateFromFile,
                      *benchCase)
        ->Unit(ms)
        ->UseRealTime();
    for (const bool fresh : {true, false}) {
      const std::string suffix = std::string(benchCase->name) + (fresh ? "" : "/warm_destination");
      RegisterBenchmark(("Ref/zlib_uncompress/" + suffix).c_str(), BareInflate, *benchCase,
                        InflateFunction{ZlibUncompress}, fresh)
          ->Unit(ms)
          ->UseRealTime();
#if VEXLOAD_HAVE_LIBDEFLATE
      RegisterBenchmark(("Ref/libdeflate_zlib/" + suffix).c_str(), BareInflate, *benchCase,
                        InflateFunction{LibdeflateOneShot}, fresh)
          ->Unit(ms)
          ->UseRealTime();
#endif
#if VEXLOAD_HAVE_ISAL
      RegisterBenchmark(("Ref/isal_inflate/" + suffix).c_str(), BareInflate, *benchCase, InflateFunction{IsalOneShot},
                        fresh)
          ->Unit(ms)
          ->UseRealTime();
#endif
    }
  }
  RegisterThreads();
  const char* scaling = std::getenv("VEXLOAD_BENCH_SCALING");
  if (scaling != nullptr && std::strcmp(scaling, "1") == 0) {
    for (const BenchPacking packing : {BenchPacking::kRaw, BenchPacking::kByteDelta}) {
      RegisterBenchmark(packing == BenchPacking::kRaw ? "Scaling/raw_uint16_MB" : "Scaling/byte_delta_uint16_MB",
                        ScalingLoad, packing)
          ->Arg(1)
          ->Arg(16)
          ->Arg(256)
          ->Arg(1024)
          ->Unit(ms)
          ->UseRealTime();
    }
  }
}

}  // namespace
}  // namespace vexload::bench

int main(int argc, char** argv) {
  // A fixed threshold stops glibc from keeping freed large blocks mapped, so
  // every array of every benchmark is fresh memory, as a first load sees it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vexload::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
