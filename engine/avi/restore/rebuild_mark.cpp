#include "engine/avi/restore/rebuild_mark.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {
namespace {

constexpr std::int64_t kMarkPosition = 8;
constexpr std::array<char, 4> kMark = {'S', 'B', 'R', 'K'};
constexpr std::array<char, 4> kIndexId = {'i', 'd', 'x', '1'};
// The index stands at most this far behind the download: the rest of the JUNK header that hides
// fewer than 8 bytes behind the last indexed chunk, and a pad byte to an even offset from the
// movie list's start, where damage left that chunk at an odd one.
constexpr std::int64_t kMostZerosBeforeIndex = 8;

// The first count bytes of "idx1" or of a standard index's id, "ix" and a stream's two digits.
bool startsLikeIndexId(const std::uint8_t* bytes, std::ptrdiff_t count) {
  if (std::equal(bytes, bytes + count, kIndexId.begin())) return true;
  constexpr std::array<char, 2> kStandardIndexId = {'i', 'x'};
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    if (i < 2 ? bytes[i] != kStandardIndexId[static_cast<std::size_t>(i)] : !isDigit(bytes[i])) return false;
  }
  return true;
}

// A write cut short on a full disk may have left only the first bytes of the index's header.
bool endsAsAStoppedRebuild(FileSlot& file, std::int64_t downloadEnd) {
  std::array<std::uint8_t, kMostZerosBeforeIndex + kIndexId.size()> tail;
  file.seek(downloadEnd);
  const auto length = static_cast<std::ptrdiff_t>(file.readUpTo(tail.data(), static_cast<std::int64_t>(tail.size())));
  const auto zeros = std::find_if(tail.begin(), tail.begin() + std::min<std::ptrdiff_t>(length, kMostZerosBeforeIndex),
                                  [](std::uint8_t byte) { return byte != 0; });
  const auto indexBytes = std::min<std::ptrdiff_t>(tail.begin() + length - zeros, kIndexId.size());
  const bool reachesFileEnd = zeros + indexBytes == tail.begin() + length && file.size() == downloadEnd + length;
  return (indexBytes == std::ssize(kIndexId) || reachesFileEnd) && startsLikeIndexId(&*zeros, indexBytes);
}

}  // namespace

std::optional<std::int64_t> MarkedDownloadEnd(FileSlot& file) {
  std::array<std::uint8_t, 8> bytes;
  file.seek(kMarkPosition);
  if (file.readUpTo(bytes.data(), 8) < 8 || !std::equal(kMark.begin(), kMark.end(), bytes.begin())) return {};
  const std::uint32_t low = get32(&bytes[4]);
  const std::int64_t size = file.size();
  const std::int64_t end = size - static_cast<std::uint32_t>(static_cast<std::uint32_t>(size) - low);
  if (end < kMarkPosition + 8 || !endsAsAStoppedRebuild(file, end)) return {};
  return end;
}

void MarkRebuild(FileSlot& file, std::int64_t downloadEnd) {
  std::array<std::uint8_t, 8> bytes;
  std::copy(kMark.begin(), kMark.end(), bytes.begin());
  put32(&bytes[4], static_cast<std::uint32_t>(downloadEnd));
  file.seek(kMarkPosition);
  file.write(bytes.data(), 8);
}

void UnmarkRebuild(FileSlot& file) {
  file.seek(kMarkPosition);
  file.write("AVI LIST", 8);
}

bool UndoInterruptedRebuild(FileSlot& file) {
  const std::optional<std::int64_t> end = MarkedDownloadEnd(file);
  if (!end) return false;
  file.seek(*end);
  file.truncate();
  UnmarkRebuild(file);
  return true;
}

}  // namespace sembrik
