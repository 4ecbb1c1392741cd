#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/avi/index_work.h"
#include "engine/avi/unwritten_space.h"

namespace sembrik {

// What a rebuild would find and do, learnt without changing the file.
struct MovieReport {
  enum class Verdict { NoFileSelected, FileNotFound, NotAvi, Avi2NotSupported, InvalidChunkSize, DataBehindUnwrittenSpace, Inspected };

  struct ChunkKind {
    std::array<char, 4> id{};
    std::int64_t count = 0;
    std::int64_t keyFrames = 0;
  };

  Verdict verdict = Verdict::NoFileSelected;
  std::int64_t fileSize = 0;
  std::int32_t moviBase = 0;
  std::int32_t declaredMoviSize = 0;
  std::vector<ChunkKind> chunkKinds;  // in the order their ids first appear
  std::int64_t completeChunks = 0;
  std::int64_t keyFrames = 0;
  bool wouldCut = false;
  std::int64_t cutPosition = 0;
  std::int64_t bytesCut = 0;
  std::int32_t newMoviSize = 0;    // the movie list's size after a rebuild
  std::int64_t indexSize = 0;      // the idx1 chunk a rebuild writes, header included
  std::int64_t bytesBehindMovieList = 0;  // what a strip would remove now: an index, usually
  UnwrittenTally unwritten;  // in the movie list of a file created at its full size
};

// Opens the file read-only and walks it as a rebuild would, reading no more of it.
MovieReport InspectMovie(TIndexWork& work, const std::string& path);

}  // namespace sembrik
