// Writes damaged copies of the seed files of every packing into a directory
// (tests/support/damaged_files.h): truncated at many lengths, with bytes
// flipped in the header, the data block and the attribute records, and with
// sizes and lengths set to extreme values.
//
//   make_damaged_files <directory>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "tests/support/damaged_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_damaged_files <directory>\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  const std::vector<vexload::seeds::DamagedFile> files = vexload::seeds::MakeDamagedFiles();
  for (const vexload::seeds::DamagedFile& file : files) {
    std::ofstream out(directory / (file.name + ".img"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.contents.data()), static_cast<std::streamsize>(file.contents.size()));
    if (!out) {
      std::cerr << "cannot write " << file.name << "\n";
      return 1;
    }
  }
  std::cout << files.size() << " files in " << directory.string() << "\n";
  return 0;
}
