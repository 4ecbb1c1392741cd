#include "engine/avi/walk/unwritten_space.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace sembrik {
namespace {

std::int64_t gridFloor(std::int64_t position) { return position - position % kPieceGrain; }

// Whole blocks of zeros are read here, up to the size of an unwritten tail: compared with a block
// of zeros by the C library's comparison, which is many times faster than a test per byte.
bool allZero(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4096> kZeros{};
  while (!bytes.empty()) {
    const std::size_t count = std::min(bytes.size(), kZeros.size());
    if (std::memcmp(bytes.data(), kZeros.data(), count) != 0) return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

// A block whose first bytes are written data is not read further.
constexpr std::size_t kSampleLength = 16;

// How far a zero run may reach past the grid and still be a missing piece's.
constexpr std::int64_t kEdgeSlack = 64;

}  // namespace

std::int64_t UnwrittenSpace::holeEnd(std::int64_t position) {
  if (queriedFrom_ < 0 || position < queriedFrom_ || position >= dataEnd_) {
    file_.findData(position, dataStart_, dataEnd_);
    queriedFrom_ = position;
  }
  return position < dataStart_ ? dataStart_ : position;
}

bool UnwrittenSpace::zeroRange(std::int64_t from, std::int64_t to) {
  to = std::min(to, file_.size());
  while (from < to) {
    const std::int64_t skipped = holeEnd(from);
    if (skipped > from) {
      from = skipped;
      continue;
    }
    const std::int64_t count = std::min({to - from, dataEnd_ - from, kPieceGrain});
    file_.seek(from);
    if (!allZero(file_.viewExact(count))) return false;
    from += count;
  }
  return true;
}

std::int64_t UnwrittenSpace::zeroRunEnd(std::int64_t from, std::int64_t bound) {
  bound = std::min(bound, file_.size());
  while (from < bound) {
    const std::int64_t skipped = holeEnd(from);
    if (skipped > from) {
      from = std::min(bound, skipped);
      continue;
    }
    const std::int64_t count = std::min({bound - from, dataEnd_ - from, kPieceGrain});
    file_.seek(from);
    const std::span<const std::uint8_t> bytes = file_.viewExact(count);
    const auto written = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
    if (written != bytes.end()) return from + (written - bytes.begin());
    from += count;
  }
  return bound;
}

bool UnwrittenSpace::zeroBlock(std::int64_t start, std::int64_t end) {
  if (holeEnd(start) >= end) return true;
  const std::int64_t sampleEnd = std::min<std::int64_t>(end, start + static_cast<std::int64_t>(kSampleLength));
  return zeroRange(start, sampleEnd) && zeroRange(sampleEnd, end);
}

std::int64_t UnwrittenSpace::nextWrittenData(std::int64_t from, std::int64_t bound) {
  while (from < bound) {
    const std::int64_t hole = holeEnd(from);
    if (hole > from) {
      from = std::min(bound, hole);
      continue;
    }
    const std::int64_t blockEnd = std::min(bound, gridFloor(from) + kPieceGrain);
    if (!zeroBlock(from, blockEnd)) return from;
    from = blockEnd;
  }
  return bound;
}

std::optional<std::int64_t> UnwrittenSpace::unwrittenInsideBlocks(std::int64_t dataStart, std::int64_t dataEnd,
                                                                  bool zeroFreeStream) {
  std::int64_t block = gridFloor(dataStart + kPieceGrain - 1);
  while (block + kPieceGrain <= dataEnd) {
    if (holeEnd(block) >= block + kPieceGrain) return block;
    if (!zeroBlock(block, block + kPieceGrain)) {
      block += kPieceGrain;
      continue;
    }
    if (zeroFreeStream) return block;
    // A run of zeros that begins or ends off the grid is the stream's own. A missing piece's run
    // may reach a few bytes past the grid only where the written data beside it ends in zeros.
    std::int64_t runEnd = block + kPieceGrain;
    while (runEnd + kPieceGrain <= dataEnd && zeroBlock(runEnd, runEnd + kPieceGrain)) runEnd += kPieceGrain;
    if (!zeroRange(block - kEdgeSlack, block) && !zeroRange(runEnd, runEnd + kEdgeSlack)) return block;
    block = runEnd + kPieceGrain;
  }
  return std::nullopt;
}

std::optional<std::int64_t> UnwrittenSpace::unwrittenTail(std::int64_t chunkStart, std::int64_t chunkEnd) {
  const std::int64_t gridPoint = gridFloor(chunkEnd);
  if (gridPoint <= chunkStart || gridPoint == chunkEnd) return std::nullopt;
  if (!zeroRange(gridPoint, chunkEnd)) return std::nullopt;
  return gridPoint;
}

}  // namespace sembrik
