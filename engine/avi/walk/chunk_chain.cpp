#include "engine/avi/walk/chunk_chain.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {
namespace {

// Where a grid point cuts the header at position, or at its start.
std::ptrdiff_t headerUnwrittenFrom(std::int64_t position) {
  const std::int64_t into = kPieceGrain - position % kPieceGrain;
  return into < kChunkHeaderLength ? static_cast<std::ptrdiff_t>(into) : 0;
}

// Only bytes in front of the bound decide: a rebuild cuts at the bound or behind it and writes
// its index there, and the next walk, searching up to the new end, must find the same chain.
bool chainAt(FileSlot& file, const StreamChunkIds& ids, std::int64_t position, std::int64_t bound) {
  std::array<std::uint8_t, kChunkHeaderLength> head;
  for (int link = 0; link < kChainLength; ++link) {
    if (link > 0 && position == bound) return true;
    if (bound - position < kChunkHeaderLength) return false;
    file.seek(position);
    file.readExact(head.data(), kChunkHeaderLength);
    // The chain also ends where unwritten space begins, in front of a header or inside it.
    if (link > 0 && std::all_of(head.begin() + headerUnwrittenFrom(position), head.end(), [](std::uint8_t b) { return b == 0; })) {
      return true;
    }
    if (!ids.names(head.data())) return false;
    const std::int32_t size = loadFileInteger(&head[4]);
    if (size < 0) return false;
    position = chunkEnd(position, static_cast<std::uint32_t>(size));
    // A declared size may leave out the last chunk's pad byte: its data ending there ends the chain.
    if (position > bound) return position - 1 == bound && (size & 1) != 0 && position <= file.size();
  }
  return true;
}

bool runsPastTheEnd(FileSlot& file, std::int64_t position, std::int64_t end) {
  std::array<std::uint8_t, kChunkHeaderLength> head;
  if (end - position < kChunkHeaderLength) return false;
  file.seek(position);
  file.readExact(head.data(), kChunkHeaderLength);
  const std::int32_t size = loadFileInteger(&head[4]);
  return size >= 0 && chunkEnd(position, static_cast<std::uint32_t>(size)) > end;
}

}  // namespace

bool StreamChunkIds::names(const std::uint8_t* id) const {
  if (!isDigit(id[0]) || !isDigit(id[1])) return false;
  const auto stream = static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (streamCount_ > 0 && stream >= streamCount_) return false;
  // Compressed and uncompressed video, audio, text and palette changes.
  constexpr auto suffix = [](char first, char second) { return (first << 8) | second; };
  switch ((id[2] << 8) | id[3]) {
    case suffix('d', 'c'):
    case suffix('d', 'b'):
    case suffix('w', 'b'):
    case suffix('t', 'x'):
    case suffix('p', 'c'):
      return true;
    default:
      return false;
  }
}

Resumption findResumption(FileSlot& file, UnwrittenSpace& space, const StreamChunkIds& ids, std::int64_t gapStart,
                          std::int64_t bound, std::int64_t moviBase, bool boundIsFileEnd) {
  Resumption found;
  std::vector<std::uint8_t> block;
  std::int64_t position = gapStart;
  for (;;) {
    position = space.nextWrittenData(position, bound);
    if (position >= bound) return found;
    if (found.writtenFrom < 0) found.writtenFrom = position;
    // One block of the grid at a time, with the three bytes an id may reach into the next.
    const std::int64_t blockEnd = std::min(bound, position - position % kPieceGrain + kPieceGrain);
    found.writtenTo = blockEnd;
    const std::int64_t readEnd = std::min(file.size(), blockEnd + 3);
    block.resize(static_cast<std::size_t>(readEnd - position));
    file.seek(position);
    file.readExact(block.data(), readEnd - position);
    for (std::int64_t candidate = position + ((position - moviBase) & 1); candidate < blockEnd && candidate + 4 <= readEnd;
         candidate += 2) {
      if (!ids.names(&block[static_cast<std::size_t>(candidate - position)])) continue;
      // A header of the streams whose chunk runs past the end of the file is where the download
      // stopped: the walk resumes there and cuts it. A chain inside it would leave its header
      // behind, and the index written behind the chain would complete it for the next walk.
      // Where the search ends at the movie list's end instead, a chunk running past it is no such
      // header: a rebuilt file ends its list there, and its own chain may lie in front.
      if (chainAt(file, ids, candidate, bound) || (boundIsFileEnd && runsPastTheEnd(file, candidate, bound))) {
        found.position = candidate;
        return found;
      }
    }
    position = blockEnd;
  }
}

}  // namespace sembrik
