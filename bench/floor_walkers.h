#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/movie_list.h"

namespace sembrik::bench {

// What any rebuild must at least do: visit every chunk header of the movie lists, in turn, and see
// whether the chunk is complete; the walk ends at the first one that is not. Nothing is written.
struct Walk {
  std::int64_t completeChunks = 0;
  std::uint32_t firstBytes = 0;  // the first data bytes, summed, so that each is really read
};

// One positioned read of 9 bytes (id, size, first data byte) per chunk.
Walk walkWithReads(const std::string& path, const std::vector<MovieList>& lists);

// The same walk over a read-only mapping of the whole file.
Walk walkMapped(const std::string& path, const std::vector<MovieList>& lists);

// The same walk reading blocks (256 KiB unless said), each header taken from the block that holds it.
Walk walkBuffered(const std::string& path, const std::vector<MovieList>& lists,
                  std::size_t blockBytes = std::size_t{256} << 10);

// The walkers floor_walk knows, by name: 9-byte reads, the mapped file, blocks of 256 and 512 KiB.
inline constexpr const char* kFloorWalkers[] = {"pread9", "mmap", "buffered", "buffered512"};

// Reads each movie list once from start to end in large blocks, as far as the file holds it: what
// a cold rebuild must beat. Gives the bytes read.
std::int64_t readMovieLists(const std::string& path, const std::vector<MovieList>& lists,
                            std::size_t blockBytes = std::size_t{1} << 20);

}  // namespace sembrik::bench
