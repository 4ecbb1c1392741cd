#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/riff/riff_bytes.h"
#include "engine/avi/walk/damaged_stretch.h"
#include "engine/avi/walk/unwritten_space.h"
#include "engine/codecs/stream_headers.h"
#include "engine/io/file_slot.h"
#include "engine/progress_sink.h"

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
  InvalidSize,      // damage in front of every chunk, and no chunk behind it; nothing may change
  DataBehindUnwrittenSpace,  // written data no chunk chain explains stands behind unwritten space; nothing may change
};

struct MovieScan {
  MovieScan(MovieEnd end = MovieEnd::DeclaredEnd, std::int64_t cutPosition = -1) : end(end), cutPosition(cutPosition) {}

  MovieEnd end;
  std::int64_t cutPosition;
  UnwrittenTally unwritten;
  DamageTally damage;
  std::int32_t entryCount = 0;  // entries handed to the sink
};

// Which movie list a walk takes: the first form's at moviBase, or, given its position, the one
// of a further form of an AVI 2.0 file (entries are then offsets from that position). A list
// closed at its declared end is one another form follows: no movie data a continued download
// appended can stand behind it.
struct ListToWalk {
  std::int32_t walkedSize = 0;  // the size field as declared; for a further form, no further than the form
  std::optional<std::int64_t> formMoviBase;
  bool closedAtDeclaredEnd = false;
  // How many streams chunk ids may name: the header list's, where it was read whole; 0, any
  // stream, where it was not, since it may then name too few.
  std::size_t namedStreams = 0;
};

// Walks the movie chunks from offset 4 and hands an entry for each complete chunk to the sink.
// Changes no file. The streams are always the first form's, from its header list.
// Reports the walk's progress to the sink given, if any.
MovieScan ScanMovieList(FileSlot& file, std::int32_t moviBase, ProgressSink* progress, IndexEntrySink& sink,
                        const std::vector<StreamHeader>& streams, const ListToWalk& list = {});

}  // namespace sembrik
