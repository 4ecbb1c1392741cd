#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/big_movie.h"

namespace sembrik::bench {

// A large download of an AVI 2.0 movie as ffmpeg writes one: the real headers and chunk pattern
// of a small movie (as for BigMovie) with an OpenDML header list, then RIFF forms of about 1 GiB,
// the first of type "AVI " with its own idx1, the others "AVIX". Each form's movie list ends in
// one standard index chunk per stream (ix00, ix01), which the super indexes in the header list
// point to. The download ends inside the data of the first chunk that reaches past the download
// size asked for; or it is the complete movie.
struct BigOdmlShape {
  int forms = 5;
  std::int64_t chunksPerForm = 160000;
  std::int64_t movieBytesPerForm = std::int64_t{1000} << 20;  // the stream chunks; the indexes add to it
  std::int64_t downloadBytes = (std::int64_t{4} << 30) + (std::int64_t{4} << 20);  // 0: the complete movie
};

// A stream's chunks with data in the complete movie: the packets a player reads.
struct StreamPackets {
  std::string chunkId;
  std::int64_t packets = 0;
};

struct BigOdmlMovie {
  BigMovie file;  // its movie lists: those of the forms the file reaches into
  std::vector<StreamPackets> streams;
};

BigOdmlMovie makeBigOdmlMovie(const std::string& smallMovie, const std::string& path, const BigOdmlShape& shape);

}  // namespace sembrik::bench
