#pragma once

#include <cstdint>

#include "engine/avi/progress_sink.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// A download continued after a strip appends the rest of the movie list behind the end that the
// list's size field declares, since that field still holds the length a rebuild cut it to. Such
// data starts with a stream's chunk ("00dc", "01wb", "ix00"), where an index starts with "idx1".
bool streamChunkAt(FileSlot& file, std::int64_t position);

struct AppendedMovieData {
  enum class End { Chunk, DataEnd, IncompleteChunk, InvalidSize };
  End end = End::Chunk;
  std::int64_t position = 0;  // of what follows it: a chunk that is not a stream's, or a few stray bytes
};

// Steps over the stream chunks from position on, telling the sink how far, if there is one.
AppendedMovieData skipAppendedMovieData(FileSlot& file, std::int64_t position, ProgressSink* sink = nullptr);

}  // namespace sembrik
