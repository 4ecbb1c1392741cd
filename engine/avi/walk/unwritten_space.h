#pragma once

#include <cstdint>
#include <optional>

#include "engine/io/file_slot.h"

namespace sembrik {

// Download programs create a file at its full size and write pieces into it as they arrive:
// pieces aligned to the file's start and sized as powers of two, 16 KiB and up. What they have
// not written yet reads as zeros, or lies in a hole of a sparse file.
inline constexpr std::int64_t kPieceGrain = 16 * 1024;

// Gaps of unwritten space that a walk of the movie list met.
struct UnwrittenTally {
  std::int64_t gaps = 0;
  std::int64_t bytes = 0;
  std::int64_t firstGap = -1;
  std::int64_t writtenRegions = 1;
};

// Tells written data from unwritten space. Holes the file system reports cost no reads. Zeros
// written out count as unwritten only in whole blocks of the piece grid, and only where no
// stream could have written them: legitimate zeros (PCM silence, black frames, padding) are common.
class UnwrittenSpace {
public:
  explicit UnwrittenSpace(FileSlot& file) : file_(file) {}

  // Nothing but zeros (or holes) in [from, to).
  bool zeroRange(std::int64_t from, std::int64_t to);

  // Where the run of zeros (or holes) that begins at from ends: its first written byte that is not
  // zero, or bound.
  std::int64_t zeroRunEnd(std::int64_t from, std::int64_t bound);

  // The first position at or after from, below bound, in a block of the grid that holds written
  // data; bound when there is none.
  std::int64_t nextWrittenData(std::int64_t from, std::int64_t bound);

  // Where unwritten space lies inside a chunk's data [dataStart, dataEnd): a hole that covers a
  // whole block of the grid; a zero block, where the stream's codec never writes 16 KiB of zeros;
  // otherwise only a run of zero blocks that starts and ends on the grid, as a missing piece
  // between written ones does.
  std::optional<std::int64_t> unwrittenInside(std::int64_t dataStart, std::int64_t dataEnd, bool zeroFreeStream) {
    // Most chunks are too small to hold a whole block of the grid.
    if (dataEnd - dataStart < kPieceGrain) return std::nullopt;
    return unwrittenInsideBlocks(dataStart, dataEnd, zeroFreeStream);
  }

  // Where the tail of the chunk [chunkStart, chunkEnd) lies in unwritten space, when unwritten
  // space begins at chunkEnd: the bytes from the last grid point inside the chunk on are zeros.
  std::optional<std::int64_t> unwrittenTail(std::int64_t chunkStart, std::int64_t chunkEnd);

private:
  // The end of the hole at position, or position when written data is there.
  std::int64_t holeEnd(std::int64_t position);
  bool zeroBlock(std::int64_t start, std::int64_t end);
  std::optional<std::int64_t> unwrittenInsideBlocks(std::int64_t dataStart, std::int64_t dataEnd, bool zeroFreeStream);

  FileSlot& file_;
  std::int64_t queriedFrom_ = -1;
  std::int64_t dataStart_ = 0;
  std::int64_t dataEnd_ = 0;
};

}  // namespace sembrik
