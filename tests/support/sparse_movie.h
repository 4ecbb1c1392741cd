#pragma once

#include <cstdint>
#include <string>

namespace sembrik::test {

// A large partial download that costs almost no disk: the movie list's header and the headers
// of chunkCount equal chunks, the data between them left as holes, the file cut inside its
// last chunk. Each chunk's first data byte is 0x09. Its data must be shorter than a 16 KiB piece
// of a download (at most kLargestSparseChunk bytes): a hole as large as that inside a chunk is
// unwritten space.
struct SparseMovie {
  std::int64_t moviBase = 32;
  std::int64_t length = 0;  // of the file
};

inline constexpr std::int32_t kLargestSparseChunk = 16 * 1024 - 8;

SparseMovie writeSparseMovie(const std::string& path, int chunkCount, std::int32_t chunkSize);

}  // namespace sembrik::test
