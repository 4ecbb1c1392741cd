// One floor walker as a program of its own, to time it as a whole process beside
// `sembrik-cli rebuild`, start-up included:
//
//   floor_walk pread9|mmap|buffered FILE MOVI_BASE MOVI_SIZE
//
// MOVI_BASE and MOVI_SIZE as `sembrik-cli check FILE` prints them. Exit status 0 when it found
// complete chunks.

#include <cstdio>
#include <string>

#include "bench/floor_walkers.h"

int main(int argc, char** argv) {
  using namespace sembrik::bench;
  if (argc != 5) {
    std::fprintf(stderr, "usage: floor_walk pread9|mmap|buffered FILE MOVI_BASE MOVI_SIZE\n");
    return 64;
  }
  const std::string walker = argv[1];
  const std::string path = argv[2];
  const std::int64_t base = std::stoll(argv[3]);
  const std::int64_t size = std::stoll(argv[4]);
  Walk walk;
  if (walker == "pread9") {
    walk = walkWithReads(path, base, size);
  } else if (walker == "mmap") {
    walk = walkMapped(path, base, size);
  } else if (walker == "buffered") {
    walk = walkBuffered(path, base, size);
  } else {
    std::fprintf(stderr, "floor_walk: unknown walker '%s'\n", walker.c_str());
    return 64;
  }
  return walk.completeChunks > 0 ? 0 : 1;
}
