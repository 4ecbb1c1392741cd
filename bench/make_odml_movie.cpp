// Writes the AVI 2.0 movie the benchmark measures, complete or cut, and prints what a player must
// read of the complete movie, so that the generated headers can be checked with ffprobe:
//
//   make_odml_movie SMALL.avi OUT.avi [DOWNLOAD_BYTES]
//
// Without DOWNLOAD_BYTES (or with 0) the movie is complete. Prints "length N", one line
// "movi BASE SIZE" per movie list the file reaches into and one line "packets CHUNK_ID N" per
// stream (its chunks with data in the complete movie).

#include <cstdio>
#include <exception>
#include <string>

#include "bench/big_odml_movie.h"

int main(int argc, char** argv) {
  using namespace sembrik::bench;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_odml_movie SMALL.avi OUT.avi [DOWNLOAD_BYTES]\n");
    return 64;
  }
  try {
    BigOdmlShape shape;
    shape.downloadBytes = argc == 4 ? std::stoll(argv[3]) : 0;
    const BigOdmlMovie movie = makeBigOdmlMovie(argv[1], argv[2], shape);
    std::printf("length %lld\n", static_cast<long long>(movie.file.length));
    for (const MovieList& list : movie.file.movieLists) {
      std::printf("movi %lld %lld\n", static_cast<long long>(list.base), static_cast<long long>(list.size));
    }
    for (const StreamPackets& stream : movie.streams) {
      std::printf("packets %s %lld\n", stream.chunkId.c_str(), static_cast<long long>(stream.packets));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_odml_movie: %s\n", error.what());
    return 1;
  }
  return 0;
}
