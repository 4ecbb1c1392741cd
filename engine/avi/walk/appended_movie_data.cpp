#include "engine/avi/walk/appended_movie_data.h"

#include <algorithm>
#include <array>

#include "engine/avi/walk/progress_pacer.h"
#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {
namespace {

// A chunk's id and size, and a list's type.
constexpr std::int64_t kListHeaderLength = 12;

using Head = std::array<std::uint8_t, kListHeaderLength>;

bool isLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }


bool isStreamChunkId(const Head& head) {
  const bool streamData = isDigit(head[0]) && isDigit(head[1]) && isLetter(head[2]) && isLetter(head[3]);
  return streamData || isStandardIndexId(head.data());
}

// Reads as much of a list header as the file holds from position on; says how much that was.
std::int64_t readHead(FileSlot& file, std::int64_t position, Head& head) {
  const std::int64_t available = std::min(file.size() - position, kListHeaderLength);
  if (available < kChunkHeaderLength) return available;
  file.seek(position);
  file.readExact(head.data(), available);
  return available;
}

AppendedChunk classify(const Head& head, std::int64_t available) {
  if (available < kChunkHeaderLength) return AppendedChunk::None;
  if (isStreamChunkId(head) || isId(head.data(), "JUNK")) return AppendedChunk::Walkable;
  // Shorter than its list type, a LIST is no "rec " list. A negative size is no length at all:
  // the type decides, and a "rec " list then stops the walk at its invalid size, as inside the list.
  const std::int32_t size = loadFileInteger(&head[4]);
  if (!isId(head.data(), "LIST") || (size >= 0 && size < 4)) return AppendedChunk::None;
  if (available < kListHeaderLength) return AppendedChunk::CutShort;
  return isId(&head[8], "rec ") ? AppendedChunk::Walkable : AppendedChunk::None;
}

AppendedMovieData skipMovieData(FileSlot& file, std::int64_t position, ProgressPacer& progress) {
  using End = AppendedMovieData::End;
  const std::int64_t start = position;
  Head head;
  for (;;) {
    progress.walkedTo(position - start);
    if (position >= file.size()) return {End::DataEnd, position};
    const AppendedChunk chunk = classify(head, readHead(file, position, head));
    if (chunk == AppendedChunk::None) return {End::Chunk, position};
    if (chunk == AppendedChunk::CutShort) return {End::IncompleteChunk, position};
    const std::int32_t size = loadFileInteger(&head[4]);
    if (size < 0) return {End::InvalidSize, position};
    const std::int64_t next = chunkEnd(position, static_cast<std::uint32_t>(size));
    if (next > file.size()) return {End::IncompleteChunk, position};
    position = next;
  }
}

}  // namespace

AppendedChunk appendedChunkAt(FileSlot& file, std::int64_t position) {
  Head head;
  return classify(head, readHead(file, position, head));
}

AppendedMovieData skipAppendedMovieData(FileSlot& file, std::int64_t position, ProgressSink* sink) {
  ProgressPacer progress(sink, sink != nullptr ? file.size() - position : 0);
  const AppendedMovieData skipped = skipMovieData(file, position, progress);
  progress.finish();
  return skipped;
}

}  // namespace sembrik
