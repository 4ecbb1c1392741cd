#pragma once

// Small AVI 2.0 movies made by hand: a first "AVI " form and "AVIX" forms behind it, each movie
// list ending in one standard index per stream, listed by the streams' super indexes, as AVI 2.0
// writers lay them out; small enough that a test can name every byte.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/avi_bytes.h"

namespace sembrik::test {

struct OpenDmlShape {
  int forms = 2;
  int framesPerForm = 4;
  bool audio = false;              // a second stream, of PCM samples (sample size 4)
  std::uint32_t superIndexRoom = 8;  // entries each super index has space for
  std::int32_t frameSize = 11;     // video chunk data; frames grow by a byte each, so some are odd
  // A JUNK chunk this long at the end of every form but the last, left as a hole: it moves the
  // forms behind past 2 and 4 GiB without a byte on disk.
  std::uint32_t junkBehindForm = 0;
};

struct OpenDmlMovie {
  struct Chunk {
    std::int64_t position = 0;  // of its header
    std::string id;
    std::int32_t size = 0;
    int form = 0;
  };

  Bytes bytes;  // the movie's bytes, the holes left out
  struct Hole {
    std::int64_t position = 0;  // in the movie
    std::int64_t length = 0;
  };
  std::vector<Hole> holes;
  std::int64_t size() const;  // of the movie, holes included
  std::vector<std::int64_t> formStarts;
  std::vector<std::int64_t> moviBases;       // of each form's "movi"
  std::vector<Chunk> chunks;                 // the streams' chunks, in file order
  std::vector<std::int64_t> standardIndexes;  // positions of the ix## chunks, in file order
  std::int64_t legacyIndex = 0;              // of the first form's idx1
  std::int64_t superIndex(int stream) const;  // offset of the stream's indx data
  std::int64_t streamLengthField(int stream) const;
  std::int64_t totalFramesField = 0;         // avih
  std::int64_t openDmlFramesField = 0;       // dmlh
  std::vector<std::int64_t> superIndexes;
  std::vector<std::int64_t> streamLengthFields;
};

OpenDmlMovie makeOpenDmlMovie(const OpenDmlShape& shape);

// Writes the movie's first length bytes to path, its holes as holes of a sparse file.
void writeSparseMovie(const std::string& path, const OpenDmlMovie& movie, std::int64_t length);

}  // namespace sembrik::test
