// One floor walker as a program of its own, to time it as a whole process beside
// `sembrik-cli rebuild`, start-up included:
//
//   floor_walk pread9|mmap|buffered|buffered512|read256k FILE MOVI_BASE MOVI_SIZE [MOVI_BASE MOVI_SIZE]...
//
// MOVI_BASE and MOVI_SIZE as `sembrik-cli check FILE` prints them; an AVI 2.0 file gives one pair
// per RIFF form, walked in turn. Exit status 0 when it found complete chunks; read256k only reads
// the movie lists once in blocks of 256 KiB, and exits with 0 when it read any byte.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/floor_walkers.h"

int main(int argc, char** argv) {
  using namespace sembrik::bench;
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: floor_walk pread9|mmap|buffered|buffered512|read256k FILE MOVI_BASE MOVI_SIZE [MOVI_BASE MOVI_SIZE]...\n");
    return 64;
  }
  const std::string walker = argv[1];
  const std::string path = argv[2];
  std::vector<MovieList> lists;
  for (int i = 3; i + 1 < argc; i += 2) lists.push_back({std::stoll(argv[i]), std::stoll(argv[i + 1])});
  if (walker == "read256k") return readMovieLists(path, lists, std::size_t{256} << 10) > 0 ? 0 : 1;
  Walk walk;
  if (walker == "pread9") {
    walk = walkWithReads(path, lists);
  } else if (walker == "mmap") {
    walk = walkMapped(path, lists);
  } else if (walker == "buffered") {
    walk = walkBuffered(path, lists);
  } else if (walker == "buffered512") {
    walk = walkBuffered(path, lists, std::size_t{512} << 10);
  } else {
    std::fprintf(stderr, "floor_walk: unknown walker '%s'\n", walker.c_str());
    return 64;
  }
  return walk.completeChunks > 0 ? 0 : 1;
}
