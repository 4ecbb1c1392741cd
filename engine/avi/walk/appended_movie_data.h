#pragma once

#include <cstdint>

#include "engine/io/file_slot.h"
#include "engine/progress_sink.h"

namespace sembrik {

// A download continued after a strip appends the rest of the movie list behind the end that the
// list's size field declares, since that field still holds the length a rebuild cut it to. Such
// data holds the chunks the walk takes inside the list too: a stream's chunks ("00dc", "01wb",
// "ix00"), "JUNK" padding and "LIST" chunks of type "rec "; an index starts with "idx1".
enum class AppendedChunk {
  None,      // no movie data starts here: an index, another chunk, or too few bytes to tell
  Walkable,  // a whole header of movie data
  CutShort,  // a LIST whose header ends before its list type: an incomplete chunk
};

AppendedChunk appendedChunkAt(FileSlot& file, std::int64_t position);

struct AppendedMovieData {
  enum class End { Chunk, DataEnd, IncompleteChunk, InvalidSize };
  End end = End::Chunk;
  std::int64_t position = 0;  // of what follows it: a chunk that is not movie data, or a few stray bytes
};

// Steps over the movie data from position on, telling the sink how far, if there is one.
AppendedMovieData skipAppendedMovieData(FileSlot& file, std::int64_t position, ProgressSink* sink = nullptr);

}  // namespace sembrik
