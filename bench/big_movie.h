#pragma once

#include <cstdint>
#include <string>

namespace sembrik::bench {

// A large partial download: the real headers of a small movie, then many chunks whose ids,
// order, key frames and first data bytes repeat the small movie's, with the video chunks scaled
// up to the declared data size. Sparse, only headers and first bytes are written; dense, the
// rest of each chunk's data is written too, so that reading it costs what real data costs. The
// file ends inside its last chunk.
struct BigMovie {
  std::string path;
  std::int64_t moviBase = 0;
  std::int64_t declaredMoviSize = 0;
  std::int64_t chunks = 0;          // in the declared movie list
  std::int64_t completeChunks = 0;  // in front of the cut
  std::int64_t length = 0;          // the file's length: the cut
};

struct BigMovieShape {
  std::int64_t chunks = 160000;
  std::int64_t movieBytes = std::int64_t{1} << 30;
  bool dense = false;
};

BigMovie makeBigMovie(const std::string& smallMovie, const std::string& path, const BigMovieShape& shape);

}  // namespace sembrik::bench
