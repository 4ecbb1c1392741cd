#include "engine/movie_scan.h"

#include <algorithm>
#include <vector>

#include "engine/key_frame_rule.h"
#include "engine/little_endian.h"
#include "engine/wrapping.h"

namespace sembrik {
namespace {

// A chunk's id, its size and its first data byte.
constexpr std::int32_t kChunkHeadLength = 9;

// The offset behind a chunk: its end rounded up to even, plus the next chunk's header.
// Written as div and mod that truncate toward zero, as the format's first readers did,
// so sizes that wrap past 2^31 come out the same way.
std::int32_t nextChunkPos(std::int32_t chunkPos, std::int32_t size) {
  const std::int32_t end = wrappingAdd(chunkPos, size);
  return wrappingAdd(wrappingMul(end / 2 + end % 2, 2), 8);
}

// The data ends at the chunk that starts at ChunkPos: the movie list ends there, or before the
// empty chunks held back in front of it. Those go with it: a cut would leave the last of them with
// no byte behind its header, and a second run would count it incomplete and give another result.
MovieScan endAtChunk(TIndexWork& work, MovieEnd end, std::int64_t chunkStart,
                     const std::vector<IndexEntry>& heldEmpty) {
  if (!heldEmpty.empty()) {
    work.ChunkPos = heldEmpty.front().offset;
    chunkStart = wrappingAdd(work.MoviBase, work.ChunkPos);
    end = MovieEnd::IncompleteChunk;
  }
  work.MoviSize = work.ChunkPos;
  return {end, end == MovieEnd::IncompleteChunk ? chunkStart : -1};
}

}  // namespace

MovieScan ScanMovieList(TIndexWork& work, IndexEntrySink& sink) {
  FileSlot& file = work.SourceFile;
  // A size below 4 (0 from a writer that never came back to fill it in) gives no usable end.
  const bool endDeclared = work.MoviSize >= 4;
  work.ChunkPos = 4;
  work.EntryCount = 0;
  std::vector<IndexEntry> heldEmpty;  // empty chunks since the last chunk with data
  const auto add = [&](const IndexEntry& entry) {
    sink.add(entry);
    work.EntryCount = wrappingAdd(work.EntryCount, 1);
  };
  const auto addHeldEmpty = [&] {
    for (const IndexEntry& entry : heldEmpty) add(entry);
    heldEmpty.clear();
  };
  for (;;) {
    const std::int32_t chunkStart = wrappingAdd(work.MoviBase, work.ChunkPos);
    file.seek(chunkStart);
    if (file.atEnd()) return endAtChunk(work, MovieEnd::DataEnd, chunkStart, heldEmpty);
    if (file.size() - chunkStart < kChunkHeadLength) {
      return endAtChunk(work, MovieEnd::IncompleteChunk, chunkStart, heldEmpty);
    }

    std::array<std::uint8_t, kChunkHeadLength> head;
    file.readExact(head.data(), kChunkHeadLength);
    std::copy_n(head.begin(), 4, work.Tag.chars.begin());
    work.Tag.length = 4;
    work.Value32 = loadFileInteger(&head[4]);
    work.FirstByte = head[8];

    if (work.Value32 < 0) return {MovieEnd::InvalidSize};
    work.NextPos = nextChunkPos(work.ChunkPos, work.Value32);
    if (work.NextPos <= work.ChunkPos) return {MovieEnd::InvalidSize};

    // The chunk is complete when its last byte, pad byte included, is in the file.
    file.seek(wrappingSub(wrappingAdd(work.MoviBase, work.NextPos), 1));
    if (file.atEnd()) return endAtChunk(work, MovieEnd::IncompleteChunk, chunkStart, heldEmpty);

    IndexEntry entry;
    std::copy_n(head.begin(), 4, entry.id.begin());
    // An empty chunk's first byte is the next chunk's, which a cut or a new index may replace;
    // letting it decide would give a second run another flag.
    entry.flags = work.Value32 == 0 ? 0 : keyFrameFlags(work.FirstByte);
    entry.offset = work.ChunkPos;
    entry.size = work.Value32;
    if (work.Value32 == 0) {
      heldEmpty.push_back(entry);
    } else {
      addHeldEmpty();
      add(entry);
    }
    work.ChunkPos = work.NextPos;

    if (endDeclared && work.ChunkPos >= work.MoviSize) {
      addHeldEmpty();
      // A chunk reaching past the declared end keeps its tail: the index goes behind it.
      work.MoviSize = std::max(work.MoviSize, work.ChunkPos);
      return {MovieEnd::DeclaredEnd};
    }
  }
}

}  // namespace sembrik
