/*
 * Keeps the low 32 bits of the download's size in a mark at offset 8, from which an interrupted
 * rebuild is cut back to the download.
 */
#include "engine/avi/rebuild_mark.h"

#include <algorithm>
#include <array>

#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

constexpr std::int64_t kMarkPosition = 8;
constexpr std::array<char, 4> kMark = {'S', 'B', 'R', 'K'};

}  // namespace

std::optional<std::int64_t> MarkedDownloadEnd(FileSlot& file) {
  std::array<std::uint8_t, 8> bytes;
  file.seek(kMarkPosition);
  if (file.readUpTo(bytes.data(), 8) < 8 || !std::equal(kMark.begin(), kMark.end(), bytes.begin())) return {};
  const auto low = static_cast<std::uint32_t>(loadFileInteger(&bytes[4]));
  const std::int64_t size = file.size();
  // The distance back from the file's end is taken modulo 2^32, so it holds across 4 GiB: size
  // 0x100000010 and low 0xFFFFFFF0 give 0x20, an end of 0xFFFFFFF0.
  const std::int64_t end = size - static_cast<std::uint32_t>(static_cast<std::uint32_t>(size) - low);
  if (end < kMarkPosition + 8) return {};
  return end;
}

void MarkRebuild(FileSlot& file, std::int64_t downloadEnd) {
  std::array<std::uint8_t, 8> bytes;
  std::copy(kMark.begin(), kMark.end(), bytes.begin());
  storeFileInteger(&bytes[4], static_cast<std::int32_t>(static_cast<std::uint32_t>(downloadEnd)));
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
  // The mark goes last: stopped after the cut, a second run still finds the same end, now the
  // file's own size.
  file.seek(*end);
  file.truncate();
  UnmarkRebuild(file);
  return true;
}

}  // namespace sembrik
