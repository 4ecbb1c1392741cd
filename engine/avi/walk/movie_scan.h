#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/avi/index_work.h"
#include "engine/avi/riff/riff_bytes.h"
#include "engine/avi/walk/unwritten_space.h"

namespace sembrik {

class IndexEntrySink {
public:
  virtual ~IndexEntrySink() = default;
  virtual void add(const IndexEntry& entry) = 0;
};

enum class MovieEnd {
  DeclaredEnd,      // the whole declared movie list was walked
  DataEnd,          // the data ends exactly where a chunk would begin
  IncompleteChunk,  // the file must be cut at cutPosition
  InvalidSize,      // a size field that cannot be walked; nothing may change
  DataBehindUnwrittenSpace,  // written data no chunk chain explains stands behind unwritten space; nothing may change
};

struct MovieScan {
  MovieScan(MovieEnd end = MovieEnd::DeclaredEnd, std::int64_t cutPosition = -1) : end(end), cutPosition(cutPosition) {}

  MovieEnd end;
  std::int64_t cutPosition;
  UnwrittenTally unwritten;
};

// Which movie list a walk takes: the first form's at MoviBase, or, given its position, the one
// of a further form of an AVI 2.0 file, whose MoviSize the caller sets (entries are then offsets
// from that position). A list closed at its declared end is one another form follows: no movie
// data a continued download appended can stand behind it.
struct ListToWalk {
  std::optional<std::int64_t> formMoviBase;
  bool closedAtDeclaredEnd = false;
};

// Walks the movie chunks from offset 4, hands an entry for each complete chunk to the sink,
// and leaves in MoviSize where the movie list ends for the new index. Changes no file:
// the caller makes the cut. The streams are always the first form's.
MovieScan ScanMovieList(TIndexWork& work, IndexEntrySink& sink, const ListToWalk& list = {});

}  // namespace sembrik
