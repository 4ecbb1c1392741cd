#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/movies/avi_layout.h"

namespace sembrik::test {

// A copy of a complete movie that ends early, as a download that stopped there.
enum class CutKind { BeforeFirstChunk, InsideHeader, BehindHeader, InsideData, InsidePadByte, BetweenChunks, InsideLastChunk };

struct Cut {
  CutKind kind;
  std::string where;
  std::int64_t length = 0;       // bytes kept from the start of the file
  std::size_t keptChunks = 0;    // the complete chunks in front of the cut
};

// Cuts spread across the movie data: before the first chunk, inside a header, right behind a
// header, inside data, inside a missing pad byte, exactly between two chunks, inside the last
// chunk. A movie with no odd-sized chunk has no pad byte to cut in and gets no such cut.
std::vector<Cut> planCuts(const MovieLayout& complete);

}  // namespace sembrik::test
