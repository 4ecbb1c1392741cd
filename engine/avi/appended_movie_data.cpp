#include "engine/avi/appended_movie_data.h"

#include <array>

#include "engine/avi/progress_pacer.h"
#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isStreamChunkId(const std::array<std::uint8_t, 8>& head) {
  const bool streamData = isDigit(head[0]) && isDigit(head[1]) && isLetter(head[2]) && isLetter(head[3]);
  const bool streamIndex = head[0] == 'i' && head[1] == 'x' && isDigit(head[2]) && isDigit(head[3]);
  return streamData || streamIndex;
}

// The id and size of the chunk at position, when a whole header is there.
bool readChunkHeader(FileSlot& file, std::int64_t position, std::array<std::uint8_t, 8>& head) {
  if (file.size() - position < 8) return false;
  file.seek(position);
  file.readExact(head.data(), 8);
  return true;
}

AppendedMovieData skipStreamChunks(FileSlot& file, std::int64_t position, ProgressPacer& progress) {
  using End = AppendedMovieData::End;
  const std::int64_t start = position;
  std::array<std::uint8_t, 8> head;
  for (;;) {
    progress.walkedTo(position - start);
    if (position >= file.size()) return {End::DataEnd, position};
    if (!readChunkHeader(file, position, head) || !isStreamChunkId(head)) return {End::Chunk, position};
    const std::int32_t size = loadFileInteger(&head[4]);
    if (size < 0) return {End::InvalidSize, position};
    const std::int64_t next = position + 8 + size + (size & 1);
    if (next > file.size()) return {End::IncompleteChunk, position};
    position = next;
  }
}

}  // namespace

bool streamChunkAt(FileSlot& file, std::int64_t position) {
  std::array<std::uint8_t, 8> head;
  return readChunkHeader(file, position, head) && isStreamChunkId(head);
}

AppendedMovieData skipAppendedMovieData(FileSlot& file, std::int64_t position, ProgressSink* sink) {
  ProgressPacer progress(sink, sink != nullptr ? file.size() - position : 0);
  const AppendedMovieData skipped = skipStreamChunks(file, position, progress);
  progress.finish();
  return skipped;
}

}  // namespace sembrik
