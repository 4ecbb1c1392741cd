#include "engine/avi/movie_scan.h"

#include <algorithm>
#include <vector>

#include "engine/avi/appended_movie_data.h"
#include "engine/avi/progress_pacer.h"
#include "engine/codecs/key_frame_rule.h"
#include "engine/io/little_endian.h"
#include "engine/codecs/stream_headers.h"
#include "engine/avi/wrapping.h"

namespace sembrik {
namespace {

// A chunk's id, its size and its first data byte.
constexpr std::int32_t kChunkHeadLength = 9;
constexpr std::size_t kChunkHeaderLength = 8;

// A chunk's header and as many of its first data bytes as the key-frame rule may look at.
using ChunkHead = std::array<std::uint8_t, kChunkHeaderLength + kLongestFirstBytesLength>;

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

// The first data bytes of a complete chunk for the key-frame rule: those read with its header
// and, when the rule needs them, more of its data in one further read. Never past the chunk.
std::span<const std::uint8_t> firstDataBytes(FileSlot& file, std::int64_t chunkStart, ChunkHead& head,
                                             std::size_t headLength, std::int32_t size, CodecFamily family) {
  std::uint8_t* const data = head.data() + kChunkHeaderLength;
  const auto dataSize = static_cast<std::size_t>(size);
  std::size_t have = std::min(headLength - kChunkHeaderLength, dataSize);
  if (have < std::min(dataSize, kLongestFirstBytesLength) && needsMoreFirstBytes(family, {data, have})) {
    const std::size_t wanted = std::min(dataSize, kLongestFirstBytesLength);
    file.seek(chunkStart + static_cast<std::int64_t>(kChunkHeaderLength + have));
    file.readExact(data + have, static_cast<std::int64_t>(wanted - have));
    have = wanted;
  }
  return {data, have};
}

MovieScan scanChunks(TIndexWork& work, IndexEntrySink& sink, ProgressPacer& progress) {
  FileSlot& file = work.SourceFile;
  // A size below 4 (0 from a writer that never came back to fill it in) gives no usable end.
  const bool endDeclared = work.MoviSize >= 4;
  work.ChunkPos = 4;
  work.EntryCount = 0;
  const StreamCodecs codecs(ReadStreamHeaders(file, work.MoviBase));
  ChunkHead head;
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
    progress.walkedTo(work.ChunkPos);
    const std::int32_t chunkStart = wrappingAdd(work.MoviBase, work.ChunkPos);
    file.seek(chunkStart);
    if (file.atEnd()) return endAtChunk(work, MovieEnd::DataEnd, chunkStart, heldEmpty);
    if (file.size() - chunkStart < kChunkHeadLength) {
      return endAtChunk(work, MovieEnd::IncompleteChunk, chunkStart, heldEmpty);
    }

    // One read takes the header and the first data bytes the key-frame rule looks at.
    const auto headLength = static_cast<std::size_t>(
        std::min<std::int64_t>(file.size() - chunkStart, kChunkHeaderLength + kFirstBytesLength));
    file.readExact(head.data(), static_cast<std::int64_t>(headLength));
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
    // An empty chunk has no first bytes of its own: the byte behind its header is the next
    // chunk's, which a cut or a new index may replace, so it never decides a flag.
    const CodecFamily family = codecs.ofChunk(entry.id);
    entry.flags = keyFrameFlags(family, firstDataBytes(file, chunkStart, head, headLength, work.Value32, family));
    entry.offset = work.ChunkPos;
    entry.size = work.Value32;
    if (work.Value32 == 0) {
      heldEmpty.push_back(entry);
    } else {
      addHeldEmpty();
      add(entry);
    }
    work.ChunkPos = work.NextPos;

    if (endDeclared && work.ChunkPos >= work.MoviSize &&
        appendedChunkAt(file, wrappingAdd(work.MoviBase, work.ChunkPos)) == AppendedChunk::None) {
      addHeldEmpty();
      // A chunk reaching past the declared end keeps its tail: the index goes behind it.
      work.MoviSize = std::max(work.MoviSize, work.ChunkPos);
      return {MovieEnd::DeclaredEnd};
    }
  }
}

// How far the walk can go: to the declared end of the movie list, or to the file's end before it.
std::int64_t walkLength(TIndexWork& work) {
  const std::int64_t inFile = work.SourceFile.size() - work.MoviBase;
  return work.MoviSize >= 4 ? std::min<std::int64_t>(work.MoviSize, inFile) : inFile;
}

}  // namespace

MovieScan ScanMovieList(TIndexWork& work, IndexEntrySink& sink) {
  ProgressPacer progress(work.Progress, work.Progress != nullptr ? walkLength(work) : 0);
  const MovieScan scan = scanChunks(work, sink, progress);
  progress.finish();
  return scan;
}

}  // namespace sembrik
