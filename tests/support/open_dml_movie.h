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
};

struct OpenDmlMovie {
  struct Chunk {
    std::int64_t position = 0;  // of its header
    std::string id;
    std::int32_t size = 0;
    int form = 0;
  };

  Bytes bytes;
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

}  // namespace sembrik::test
