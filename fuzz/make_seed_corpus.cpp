// Writes the seed files into a directory: make_seed_corpus <directory>.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/seed_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seed_corpus <directory>\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  for (const vexload::seeds::SeedFile& seed : vexload::seeds::MakeSeedFiles()) {
    std::ofstream out(directory / seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.contents.data()), static_cast<std::streamsize>(seed.contents.size()));
    if (!out) {
      std::cerr << "cannot write " << (directory / seed.name).string() << "\n";
      return 1;
    }
  }
  return 0;
}
