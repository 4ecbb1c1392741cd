#pragma once

#include <cstdint>
#include <string>

namespace sembrik::test {

// A large partial download that costs almost no disk: the movie list's header and the headers
// of chunkCount equal chunks, the data between them left as holes, the file cut inside its
// last chunk. Each chunk's first data byte is 0x09.
struct SparseMovie {
  std::int64_t moviBase = 32;
  std::int64_t length = 0;  // of the file
};

SparseMovie writeSparseMovie(const std::string& path, int chunkCount, std::int32_t chunkSize);

}  // namespace sembrik::test
