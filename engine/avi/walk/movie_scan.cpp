#include "engine/avi/walk/movie_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "engine/avi/riff/wrapping.h"
#include "engine/avi/walk/appended_movie_data.h"
#include "engine/avi/walk/chunk_chain.h"
#include "engine/avi/walk/progress_pacer.h"
#include "engine/codecs/key_frame_rule.h"
#include "engine/codecs/stream_headers.h"
#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

// A chunk's id, its size and its first data byte.
constexpr std::int32_t kChunkHeadLength = 9;
constexpr auto kHeaderBytes = static_cast<std::size_t>(kChunkHeaderLength);

// The offset behind a chunk: its end rounded up to even, plus the next chunk's header.
// Written as div and mod that truncate toward zero, as the format's first readers did,
// so sizes that wrap past 2^31 come out the same way.
std::int32_t nextChunkPos(std::int32_t chunkPos, std::int32_t size) {
  // Behind damage the chunks may stand at odd offsets: the pad byte follows the chunk's own size.
  if (chunkPos % 2 != 0) return wrappingAdd(wrappingAdd(chunkPos, size), 8 + (size & 1));
  const std::int32_t end = wrappingAdd(chunkPos, size);
  return wrappingAdd(wrappingMul(end / 2 + end % 2, 2), 8);
}

// Where the walked movie list stands in the file: the first form's at MoviBase, whose positions
// wrap at 32 bits as one-form files always had them, or a further form's at a 64-bit position.
class ListPlace {
public:
  ListPlace(std::int32_t moviBase, const ListToWalk& list)
      : moviBase_(moviBase), walkedSize_(list.walkedSize), formBase_(list.formMoviBase), closed_(list.closedAtDeclaredEnd) {}

  std::int64_t base() const { return formBase_.value_or(moviBase_); }
  std::int64_t at(std::int32_t offset) const { return formBase_ ? *formBase_ + offset : wrappingAdd(moviBase_, offset); }
  std::int64_t lastByteBefore(std::int32_t offset) const {
    return formBase_ ? *formBase_ + offset - 1 : wrappingSub(wrappingAdd(moviBase_, offset), 1);
  }
  std::int32_t walkedSize() const { return walkedSize_; }
  bool closedAtDeclaredEnd() const { return closed_; }

private:
  std::int32_t moviBase_;
  std::int32_t walkedSize_;
  std::optional<std::int64_t> formBase_;
  bool closed_;
};

// Where the walk stands: the chunk at chunkPos (relative to the list), its data size, the chunk
// behind it, and the entries indexed so far.
struct WalkCursor {
  std::int32_t chunkPos = 4;
  std::int32_t size = 0;
  std::int32_t nextPos = 0;
  std::int32_t entryCount = 0;
};

// The data ends at the chunk that starts at chunkPos: the movie list ends there, or before the
// empty chunks held back in front of it. Those go with it: a cut would leave the last of them with
// no byte behind its header, and a second run would count it incomplete and give another result.
MovieScan endAtChunk(WalkCursor& cursor, const ListPlace& place, MovieEnd end, std::int64_t chunkStart,
                     const std::vector<IndexEntry>& heldEmpty) {
  if (!heldEmpty.empty()) {
    cursor.chunkPos = heldEmpty.front().offset;
    chunkStart = place.at(cursor.chunkPos);
    end = MovieEnd::IncompleteChunk;
  }
  return {end, end == MovieEnd::IncompleteChunk ? chunkStart : -1};
}

// A complete chunk's index flags by the key-frame rule: from the first data bytes read with its
// header and, when they leave the rule open, more of its data in one further read. Never past
// the chunk.
std::uint32_t chunkFlags(FileSlot& file, std::int64_t chunkStart, std::span<const std::uint8_t> head, std::int32_t size,
                         CodecFamily family) {
  const auto dataSize = static_cast<std::size_t>(size);
  const std::span<const std::uint8_t> read = head.subspan(kHeaderBytes, std::min(head.size() - kHeaderBytes, dataSize));
  const std::size_t wanted = std::min(dataSize, kLongestFirstBytesLength);
  if (read.size() >= wanted) return keyFrameFlags(family, read);
  if (const std::optional<std::uint32_t> flags = settledKeyFrameFlags(family, read)) return *flags;
  file.seek(chunkStart + kChunkHeaderLength);
  return keyFrameFlags(family, file.viewExact(static_cast<std::int64_t>(wanted)));
}

bool isZeroHeader(std::span<const std::uint8_t> head) {
  return std::all_of(head.begin(), head.begin() + kHeaderBytes, [](std::uint8_t b) { return b == 0; });
}

// Whether the chunk's data ends in a zero byte with unwritten space behind it, from the header at
// nextHeader on: eight zero bytes (or fewer where the file ends), or a hole. Segmented clients
// write what arrives, so a written part may end at any byte and the zeros behind it run on into
// the unwritten space; such a chunk is not known to be complete.
bool endsInUnwrittenSpace(FileSlot& file, UnwrittenSpace& space, std::int64_t dataEnd, std::int64_t nextHeader) {
  if (nextHeader >= file.size()) return false;
  file.seek(dataEnd - 1);
  if (file.viewExact(1)[0] != 0) return false;
  return space.zeroRange(nextHeader, nextHeader + kChunkHeaderLength);
}

// A players' index names only the file's own streams: a chunk that chunkIds does not name is damage.
MovieScan walkMovieList(FileSlot& file, WalkCursor& cursor, const ListPlace& place, const std::vector<StreamHeader>& streams,
                        const MovieChunkIds& chunkIds, IndexEntrySink& sink, UnwrittenTally& tally, DamageTally& damage, ProgressPacer& progress) {
  // A size below 4 (0 from a writer that never came back to fill it in) gives no usable end.
  const std::int32_t walkedSize = place.walkedSize();
  const bool endKnown = walkedSize >= 4;
  const std::int64_t walkedEnd = place.base() + walkedSize;
  const StreamCodecs codecs(streams);
  const StreamChunkIds streamIds(streams.size());
  UnwrittenSpace space(file);
  std::vector<IndexEntry> heldEmpty;  // empty chunks since the last chunk with data
  const auto add = [&](const IndexEntry& entry) {
    sink.add(entry);
    cursor.entryCount = wrappingAdd(cursor.entryCount, 1);
  };
  const auto addHeldEmpty = [&] {
    for (const IndexEntry& entry : heldEmpty) add(entry);
    heldEmpty.clear();
  };
  // The chunk walked last waits for the header behind it: unwritten space there may hold its tail.
  std::optional<IndexEntry> last;
  const auto commitLast = [&] {
    if (!last) return;
    if (last->size == 0) {
      heldEmpty.push_back(*last);
    } else {
      addHeldEmpty();
      add(*last);
    }
    last.reset();
  };
  const auto end = [&](MovieEnd how, std::int64_t chunkStart) { return endAtChunk(cursor, place, how, chunkStart, heldEmpty); };
  // The data behind the chunk walked last reaches into unwritten space: it is not indexed.
  const auto dropLastEndingInUnwrittenSpace = [&](std::int64_t nextHeader) {
    if (!last || last->size <= 0) return false;
    const std::int64_t dataEnd = place.base() + last->offset + kChunkHeaderLength + last->size;
    if (!endsInUnwrittenSpace(file, space, dataEnd, nextHeader)) return false;
    cursor.chunkPos = last->offset;
    last.reset();
    return true;
  };
  // Unwritten space begins at gapStart, and the walk stands at the first chunk not indexed. It goes
  // on where written movie data resumes; else the data ends there for good, and whatever written
  // data stands behind is kept, hidden from players, unless no chunk could be indexed at all: then
  // there is nothing to watch, and nothing may change.
  const auto crossGap = [&](std::int64_t gapStart, std::int64_t incompleteEnd) -> std::optional<MovieScan> {
    const std::int64_t bound = endKnown && walkedEnd > gapStart ? std::min(walkedEnd, file.size()) : file.size();
    const Resumption resumption = findResumption(file, space, streamIds, gapStart, bound, place.base(), bound == file.size());
    ++tally.gaps;
    if (tally.firstGap < 0) tally.firstGap = gapStart;
    // Where written data follows in the gap's own block of the grid, no piece is missing there: the
    // gap is its run of zeros alone, the zero header at the least.
    const std::int64_t writtenFrom = resumption.writtenFrom >= 0 ? resumption.writtenFrom : bound;
    tally.bytes += (writtenFrom > gapStart ? writtenFrom : space.zeroRunEnd(gapStart, bound)) - gapStart;
    if (resumption.position >= 0) {
      ++tally.writtenRegions;
      cursor.chunkPos = static_cast<std::int32_t>(resumption.position - place.base());
      return std::nullopt;
    }
    if (cursor.entryCount == 0 && resumption.writtenFrom >= 0 && resumption.writtenTo > incompleteEnd) {
      return MovieScan{MovieEnd::DataBehindUnwrittenSpace};
    }
    return end(MovieEnd::IncompleteChunk, place.at(cursor.chunkPos));
  };
  // The walk goes on at the first confirmed place behind the header at breakStart, before bound;
  // everything in between is hidden.
  const auto goOnBehind = [&](std::int64_t breakStart, std::int64_t bound) {
    const std::int64_t resumeAt =
        FindConfirmedPlace(file, chunkIds, codecs, breakStart + kChunkHeaderLength, bound);
    if (resumeAt < 0) return false;
    damage.add(breakStart, resumeAt);
    cursor.chunkPos = static_cast<std::int32_t>(resumeAt - place.base());
    return true;
  };
  // The movie list breaks at breakStart: what stands there is no chunk of the movie, or a chunk
  // whose size cannot be walked. With no place to go on from, the data ends at the break; a file
  // with no chunk to index at all is refused.
  const auto crossDamage = [&](std::int64_t breakStart) -> std::optional<MovieScan> {
    const std::int64_t bound = endKnown && walkedEnd > breakStart ? std::min(walkedEnd, file.size()) : file.size();
    if (goOnBehind(breakStart, bound)) return std::nullopt;
    cursor.chunkPos = static_cast<std::int32_t>(breakStart - place.base());
    if (cursor.entryCount == 0 && heldEmpty.empty()) return MovieScan{MovieEnd::InvalidSize};
    return end(MovieEnd::IncompleteChunk, breakStart);
  };
  for (;;) {
    progress.walkedTo(cursor.chunkPos);
    const std::int64_t chunkStart = place.at(cursor.chunkPos);
    file.seek(chunkStart);
    if (file.atEnd()) {
      commitLast();
      return end(MovieEnd::DataEnd, chunkStart);
    }
    if (file.size() - chunkStart < kChunkHeadLength) {
      dropLastEndingInUnwrittenSpace(chunkStart);
      commitLast();
      return end(MovieEnd::IncompleteChunk, chunkStart);
    }

    // One read takes the header and the first data bytes the key-frame rule looks at; they stay
    // in the file's read buffer, valid until the next read of the file.
    const std::span<const std::uint8_t> head = file.viewExact(
        std::min<std::int64_t>(file.size() - chunkStart, kHeaderBytes + kFirstBytesLength));
    cursor.size = loadFileInteger(&head[4]);
    cursor.nextPos = cursor.size < 0 ? cursor.chunkPos : nextChunkPos(cursor.chunkPos, cursor.size);
    // The next header travels from memory while this chunk is looked at, from the first moment
    // its place is known. A hint only, so it matters not if this turns out to be no chunk.
    if (cursor.size >= 0) file.expect(place.at(cursor.nextPos));

    // Eight zero bytes are never a chunk's header: unwritten space begins, perhaps already
    // inside the chunk before.
    if (isZeroHeader(head)) {
      std::int64_t gapStart = chunkStart;
      if (last) {
        if (const auto tail = space.unwrittenTail(place.at(last->offset), chunkStart)) {
          gapStart = *tail;
          cursor.chunkPos = last->offset;
          last.reset();
        }
      }
      dropLastEndingInUnwrittenSpace(chunkStart);
      commitLast();
      if (const auto scan = crossGap(gapStart, gapStart)) return *scan;
      continue;
    }
    // An id no chunk of this movie has: the chunk before, whose end points here, is not trusted.
    if (!chunkIds.names(head.data())) {
      const std::int64_t breakStart = last ? place.at(last->offset) : chunkStart;
      last.reset();
      if (const auto scan = crossDamage(breakStart)) return *scan;
      continue;
    }
    commitLast();

    // A list another form follows ends with its last chunk: a chunk running past it is damaged.
    const bool pastClosedList = endKnown && place.closedAtDeclaredEnd() &&
                                std::int64_t{cursor.chunkPos} + kChunkHeaderLength + cursor.size > walkedSize;
    if (cursor.nextPos <= cursor.chunkPos || pastClosedList) {
      if (const auto scan = crossDamage(chunkStart)) return *scan;
      continue;
    }

    // The chunk is complete when its last byte, pad byte included, is in the file.
    file.seek(place.lastByteBefore(cursor.nextPos));
    if (file.atEnd()) {
      // Unless its header was cut in two by unwritten space, which gave it a size never written.
      const auto gap = space.unwrittenTail(chunkStart, std::int64_t{chunkStart} + kChunkHeaderLength);
      if (gap && space.zeroRange(*gap, *gap + kPieceGrain)) {
        if (const auto scan = crossGap(*gap, *gap)) return *scan;
        continue;
      }
      // A size made larger by damage, unless the download simply stops inside this chunk. Only a
      // stream's chunk is searched: a rec list cut short holds chunks that chain, and its cut is no damage.
      if (isDigit(head[0]) && goOnBehind(chunkStart, file.size())) continue;
      return end(MovieEnd::IncompleteChunk, chunkStart);
    }

    IndexEntry entry;
    std::memcpy(entry.id.data(), head.data(), entry.id.size());
    const CodecFamily family = codecs.ofChunk(entry.id);
    // An empty chunk has no first bytes of its own: the byte behind its header is the next
    // chunk's, which a cut or a new index may replace, so it never decides a flag. Taken before
    // the test for unwritten space reads on and replaces the header's bytes.
    entry.flags = chunkFlags(file, chunkStart, head, cursor.size, family);
    const std::int64_t dataStart = std::int64_t{chunkStart} + kChunkHeaderLength;
    // Asked only of a chunk large enough to hold a whole block of the grid: most are not.
    const bool zeroFree = cursor.size >= kPieceGrain && codecs.neverHoldsZeroBlocks(entry.id);
    if (const auto gap = space.unwrittenInside(dataStart, dataStart + cursor.size, zeroFree)) {
      if (const auto scan = crossGap(*gap, place.at(cursor.nextPos))) return *scan;
      continue;
    }
    entry.offset = cursor.chunkPos;
    entry.size = cursor.size;
    last = entry;
    cursor.chunkPos = cursor.nextPos;

    if (endKnown && cursor.chunkPos >= walkedSize &&
        (place.closedAtDeclaredEnd() || appendedChunkAt(file, place.at(cursor.chunkPos)) == AppendedChunk::None)) {
      if (dropLastEndingInUnwrittenSpace(place.at(cursor.chunkPos))) {
        return end(MovieEnd::IncompleteChunk, place.at(cursor.chunkPos));
      }
      commitLast();
      addHeldEmpty();
      return {MovieEnd::DeclaredEnd};
    }
  }
}

// How far the walk can go: to the end of the movie list walked, or to the file's end before it.
std::int64_t walkLength(FileSlot& file, const ListPlace& place) {
  const std::int64_t inFile = file.size() - place.base();
  const std::int32_t walkedSize = place.walkedSize();
  return walkedSize >= 4 ? std::min<std::int64_t>(walkedSize, inFile) : inFile;
}

}  // namespace

MovieScan ScanMovieList(FileSlot& file, std::int32_t moviBase, ProgressSink* progressSink, IndexEntrySink& sink,
                        const std::vector<StreamHeader>& streams, const ListToWalk& list) {
  const ListPlace place(moviBase, list);
  ProgressPacer progress(progressSink, progressSink != nullptr ? walkLength(file, place) : 0);
  UnwrittenTally tally;
  DamageTally damage;
  WalkCursor cursor;
  MovieScan scan = walkMovieList(file, cursor, place, streams, MovieChunkIds(list.namedStreams), sink, tally, damage, progress);
  scan.unwritten = tally;
  scan.damage = damage;
  scan.entryCount = cursor.entryCount;
  progress.finish();
  return scan;
}

}  // namespace sembrik
