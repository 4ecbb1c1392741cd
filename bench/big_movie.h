#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/movie_list.h"

namespace sembrik::bench {

// A large partial download: the real headers of a small movie, then many chunks whose ids,
// order, key frames and first data bytes repeat the small movie's, with the video chunks scaled
// up to the declared data size and the rest of their data filled with bytes that are never zero,
// so that reading it costs what real data costs. The file ends inside its last chunk, or, created
// at its full size as download programs do, is unwritten from a point of the piece grid on: zeros
// written out, or a hole of a sparse file.
struct BigMovie {
  std::string path;
  std::vector<MovieList> movieLists;  // one per RIFF form the file reaches into, sized as in the complete movie
  std::int64_t chunks = 0;            // in the declared movie lists
  std::int64_t completeChunks = 0;    // in front of the cut; not counted for a full-size file
  std::int64_t length = 0;            // the file's length: the cut, or the full size
};

struct BigMovieShape {
  std::int64_t chunks = 160000;
  std::int64_t movieBytes = std::int64_t{1} << 30;
  double unwrittenTail = 0;  // the share of the full-size file left unwritten; 0: cut, not full size
  bool unwrittenAsHole = false;
};

BigMovie makeBigMovie(const std::string& smallMovie, const std::string& path, const BigMovieShape& shape);

}  // namespace sembrik::bench
