// How much heap a load holds beyond its data array, by a counting allocator:
// malloc, calloc, realloc and free (and with them operator new and delete,
// which call them) are wrapped to track the bytes alive and their peak.
// The limit on one thread: the compressed stream (plus the inflater's state)
// for deflate, 64 KiB for every other packing; on the default threads a
// piece's scratch more (64 KiB) and, for deflate, the chunk buffers of the
// inflater on threads (readers/parallel_inflate.h: at most 56 MiB for 8
// threads).
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_images.h"
#include "core/data_memory.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/temp_file.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void Count(void* pointer) {
  if (pointer == nullptr) return;
  const long long now = liveBytes += static_cast<long long>(malloc_usable_size(pointer));
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void Uncount(void* pointer) {
  if (pointer != nullptr) liveBytes -= static_cast<long long>(malloc_usable_size(pointer));
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  void* pointer = __libc_malloc(size);
  Count(pointer);
  return pointer;
}
void* calloc(std::size_t count, std::size_t size) {
  void* pointer = __libc_calloc(count, size);
  Count(pointer);
  return pointer;
}
void* realloc(void* pointer, std::size_t size) {
  Uncount(pointer);
  void* moved = __libc_realloc(pointer, size);
  // A failed realloc keeps the old block.
  Count(moved != nullptr || size == 0 ? moved : pointer);
  return moved;
}
void free(void* pointer) {
  Uncount(pointer);
  __libc_free(pointer);
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* pointer = __libc_memalign(alignment, size);
  Count(pointer);
  return pointer;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  *out = memalign(alignment, size);
  return *out == nullptr ? 12 : 0;
}
}

using namespace vexload;
using namespace vexload::bench;

namespace {

struct ProbeCase {
  const char* name;
  BenchPacking packing;
  bool singleField;
};

// threads: the load's (1, or 0 for the default).
int Probe(const ProbeCase& probe, const ImageShape& shape, unsigned threads) {
  Bytes block;
  std::int32_t format = kFormatUint16;
  if (probe.singleField) {
    const std::vector<float> field = MakeFloatField(shape);
    block = probe.packing == BenchPacking::kDeflate ? DeflateBlock(field.data(), field.size() * 4)
                                                    : RawBlock(field.data(), field.size() * 4);
    format = kFormatSingle;
  } else {
    const std::uint16_t top = probe.packing == BenchPacking::kPacked8 ? 255 : 4095;
    block = SensorDataBlock(probe.packing,
                            MakeSensorImage(shape, top, probe.packing == BenchPacking::kPacked8 ? 1.5 : 4.0), shape);
  }
  const std::size_t blockBytes = block.size();
  testing::TempFile file(BufferFile(probe.packing, format, shape, block));
  block = Bytes();

  host::MemoryHost host;
  const testing::LoadThreadsForTest settings(threads);
  const long long before = liveBytes.load();
  peakBytes = before;
  host::CallOutcome outcome = testing::LoadPath(host, file.Path());
  const long long peak = peakBytes.load();
  const long long after = liveBytes.load();
  if (outcome.errorRaised || outcome.result == nullptr) {
    std::printf("| %s | load failed: %s |\n", probe.name, outcome.errorMessage.c_str());
    return 1;
  }
  const host::mxArray* data = host::GetField(outcome.result, "Data");
  // An array mapped on its own is not on the heap the probe counts.
  const void* heapBlock = DataMemoryHeapBlock(host::mxGetData(data));
  const long long arrayHeapBytes =
      heapBlock == nullptr ? 0 : static_cast<long long>(malloc_usable_size(const_cast<void*>(heapBlock)));
  const double arrayBytes = static_cast<double>(host::DataBytes(data));
  // What the call returns is the data array and the other fields of the
  // record; the rest of the peak is what the load held while it ran.
  const long long returned = after - before - arrayHeapBytes;
  const long long held = peak - after;
  const bool deflated = probe.packing == BenchPacking::kDeflate;
  const long long stream = static_cast<long long>(blockBytes) - 4;
  // For deflate the stream itself, and the decoder's state within 64 KiB.
  const long long oneThread = deflated ? stream + 65536 : 65536;
  const long long limit = threads == 1 ? oneThread : oneThread + 65536 + (deflated ? 56ll << 20 : 0);
  std::printf("| %s | %s | %.1f | %.2f | %lld | %lld | %lld | %s |\n", probe.name, threads == 1 ? "1" : "default",
              arrayBytes / 1048576.0, blockBytes / 1048576.0, returned, held, limit, held <= limit ? "yes" : "NO");
  host::mxDestroyArray(outcome.result);
  return held <= limit ? 0 : 1;
}

}  // namespace

int main() {
  const ImageShape shape{2048, 2048, 2};
  std::printf(
      "| load (2048 x 2048 x 2) | threads | data array MiB | data block MiB | rest of the returned record, bytes | "
      "peak heap held beyond what is returned, bytes | limit, bytes | within limit |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  const ProbeCase cases[] = {
      {"raw uint16", BenchPacking::kRaw, false},         {"raw single", BenchPacking::kRaw, true},
      {"byte-delta", BenchPacking::kByteDelta, false},   {"packed 8-bit", BenchPacking::kPacked8, false},
      {"packed 12-bit", BenchPacking::kPacked12, false}, {"deflate uint16", BenchPacking::kDeflate, false},
      {"deflate single", BenchPacking::kDeflate, true},
  };
  int failures = 0;
  for (const unsigned threads : {1u, 0u}) {
    for (const ProbeCase& probe : cases) failures += Probe(probe, shape, threads);
  }
  return failures == 0 ? 0 : 1;
}
