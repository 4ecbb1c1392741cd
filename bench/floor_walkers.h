#pragma once

#include <cstdint>
#include <string>

namespace sembrik::bench {

// What any rebuild must at least do: visit every chunk header of the movie list and see
// whether the chunk is complete. Nothing is written.
struct Walk {
  std::int64_t completeChunks = 0;
  std::uint32_t firstBytes = 0;  // the first data bytes, summed, so that each is really read
};

// One positioned read of 9 bytes (id, size, first data byte) per chunk.
Walk walkWithReads(const std::string& path, std::int64_t moviBase, std::int64_t moviSize);

// The same walk over a read-only mapping of the whole file.
Walk walkMapped(const std::string& path, std::int64_t moviBase, std::int64_t moviSize);

// The same walk reading 256 KiB blocks, each header taken from the block that holds it.
Walk walkBuffered(const std::string& path, std::int64_t moviBase, std::int64_t moviSize);

// Reads the movie list once from start to end in large blocks: what a cold rebuild must beat.
std::int64_t readMovieList(const std::string& path, std::int64_t moviBase, std::int64_t moviSize);

}  // namespace sembrik::bench
