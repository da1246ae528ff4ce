#include "tests/support/damaged_files.h"

#include <cstdint>

#include "tests/support/seed_files.h"

namespace vexload::seeds {

namespace {

using testing::Bytes;

void PutWord(Bytes& bytes, std::size_t offset, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width && offset + i < bytes.size(); ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::int32_t LoadInt32(const Bytes& bytes, std::size_t offset) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) word |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return static_cast<std::int32_t>(word);
}

// Offsets of the heads of the attribute records, from the block's start.
std::vector<std::size_t> RecordHeads(const Bytes& file, std::size_t blockStart) {
  std::vector<std::size_t> heads;
  std::size_t offset = blockStart;
  while (offset + 8 <= file.size()) {
    heads.push_back(offset);
    const std::int32_t type = LoadInt32(file, offset);
    const std::int32_t size = LoadInt32(file, offset + 4);
    if (type == 0) break;
    offset += 8 + (size > 0 ? static_cast<std::size_t>(size) : 0);
  }
  return heads;
}

void Damage(const SeedFile& seed, std::size_t attributeBytes, std::vector<DamagedFile>& out) {
  const Bytes& original = seed.contents;
  const std::size_t size = original.size();
  const std::size_t blockStart = size >= 256 + attributeBytes ? size - attributeBytes : size;
  auto add = [&](const std::string& what, Bytes contents) {
    out.push_back({seed.name + "-" + what, std::move(contents)});
  };

  // Truncated: every length through the data block, then every seventh.
  for (std::size_t length = 0; length < size; length += (length < blockStart + 16 ? 1 : 7)) {
    if (length < 255 && length % 51 != 0) continue;  // a short header fails alike at any length
    add("cut" + std::to_string(length),
        Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)));
  }

  // Bytes flipped: every header byte that holds a field, every third of the data block.
  const std::size_t flipped[] = {0x01, 0x80, 0xFF};
  for (std::size_t offset = 0; offset < blockStart; ++offset) {
    const bool fieldByte = offset < 28 || (offset >= 228 && offset < 242) || offset == 33;
    if (offset < 256 && !fieldByte) continue;
    for (const std::size_t mask : flipped) {
      if (offset >= 256 && (mask != 0xFF || offset % 3 != 0)) continue;
      Bytes copy = original;
      copy[offset] ^= static_cast<std::uint8_t>(mask);
      add("flip" + std::to_string(offset) + "x" + std::to_string(mask), std::move(copy));
    }
  }
  // Every eleventh attribute byte.
  for (std::size_t offset = blockStart; offset < size; offset += 11) {
    Bytes copy = original;
    copy[offset] ^= 0xFF;
    add("flip" + std::to_string(offset), std::move(copy));
  }

  // Extreme values in the sizes of both header kinds and the compressed length.
  const std::uint32_t extremes32[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00010001};
  const std::uint32_t extremes16[] = {0x7FFF, 0x8000, 0xFFFF};
  for (const std::size_t offset : {8, 12, 16, 20, 228, 232, 236, 256}) {
    for (const std::uint32_t value : extremes32) {
      Bytes copy = original;
      PutWord(copy, offset, value, 4);
      add("word" + std::to_string(offset) + "=" + std::to_string(value), std::move(copy));
    }
  }
  for (const std::size_t offset : {2, 4, 6, 10, 12, 14, 18, 24, 240}) {
    for (const std::uint32_t value : extremes16) {
      Bytes copy = original;
      PutWord(copy, offset, value, 2);
      add("half" + std::to_string(offset) + "=" + std::to_string(value), std::move(copy));
    }
  }
  // Extreme types and sizes in every attribute record head.
  for (const std::size_t head : RecordHeads(original, blockStart)) {
    for (const std::uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1u, 3u}) {
      Bytes size = original;
      PutWord(size, head + 4, value, 4);
      add("size" + std::to_string(head) + "=" + std::to_string(value), std::move(size));
    }
    for (const std::uint32_t value : {0u, 13u, 0xFFFFFFFFu}) {
      Bytes type = original;
      PutWord(type, head, value, 4);
      add("type" + std::to_string(head) + "=" + std::to_string(value), std::move(type));
    }
  }
}

}  // namespace

std::vector<DamagedFile> MakeDamagedFiles() {
  const std::size_t attributeBytes = EncodeSeedAttributeBlock().size();
  std::vector<DamagedFile> files;
  for (const SeedFile& seed : MakeSeedFiles()) {
    files.push_back({seed.name + "-original", seed.contents});
    Damage(seed, attributeBytes, files);
  }
  return files;
}

}  // namespace vexload::seeds
