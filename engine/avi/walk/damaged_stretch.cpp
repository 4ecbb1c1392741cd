#include "engine/avi/walk/damaged_stretch.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/avi/riff/riff_bytes.h"
#include "engine/io/read_buffer.h"

namespace sembrik {
namespace {

// A header and the first bytes of its data, as far as a frame mark needs them.
constexpr std::int64_t kLinkReadLength = kChunkHeaderLength + 8;

// Whether the chunk at position is a link of a chain: a known id (a list only as a rec list), a
// size that fits in front of the bound, and the frame's mark where its codec has one. Returns its
// end, or -1.
std::int64_t linkEnd(FileSlot& file, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t position,
                     std::int64_t bound) {
  file.seek(position);
  const std::span<const std::uint8_t> head = file.viewExact(std::min(kLinkReadLength, bound - position));
  if (!ids.names(head.data())) return -1;
  const std::int32_t size = loadFileInteger(&head[4]);
  if (size < 0) return -1;
  const std::span<const std::uint8_t> data =
      head.subspan(kChunkHeaderLength, std::min<std::size_t>(head.size() - kChunkHeaderLength, static_cast<std::size_t>(size)));
  if (isId(head.data(), "LIST") && (data.size() < 4 || !isId(data.data(), "rec "))) return -1;
  std::array<char, 4> id;
  std::copy_n(head.begin(), 4, id.begin());
  if (!codecs.sizeFits(id, static_cast<std::uint32_t>(size)) || !codecs.frameMarkAgrees(id, data)) return -1;
  return chunkEnd(position, static_cast<std::uint32_t>(size));
}

bool confirmed(FileSlot& file, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t position,
               std::int64_t bound) {
  const bool boundIsFileEnd = bound == file.size();
  for (int link = 0; link < kConfirmingChunks; ++link) {
    if (link > 0 && position == bound) return true;
    if (bound - position < kChunkHeaderLength) return false;
    const std::int64_t end = linkEnd(file, ids, codecs, position, bound);
    if (end < 0) return false;
    if (end > bound) return link > 0 && boundIsFileEnd;
    position = end;
  }
  return true;
}

}  // namespace

void DamageTally::add(std::int64_t start, std::int64_t end) {
  ++stretches;
  bytes += end - start;
  if (firstStretch < 0) firstStretch = start;
}

void DamageTally::add(const DamageTally& other) {
  stretches += other.stretches;
  bytes += other.bytes;
  if (firstStretch < 0) firstStretch = other.firstStretch;
}

bool MovieChunkIds::names(const std::uint8_t* id) const {
  if (isDigit(id[0])) return streams_.names(id);
  return isStandardIndexId(id) || isId(id, "JUNK") || isId(id, "LIST") || (anyStream_ && isId(id, "RIFF"));
}

std::int64_t FindConfirmedPlace(FileSlot& file, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t from,
                                std::int64_t bound) {
  std::int64_t position = from;
  while (bound - position >= kChunkHeaderLength) {
    file.seek(position);
    const std::span<const std::uint8_t> block =
        file.viewExact(std::min<std::int64_t>(bound - position, static_cast<std::int64_t>(ReadBuffer::kBlockSize)));
    std::size_t at = 0;
    for (; at + 4 <= block.size(); ++at) {
      if (ids.names(&block[at])) break;
    }
    position += static_cast<std::int64_t>(at);
    if (at + 4 > block.size()) continue;
    // The test reads elsewhere: the block is read again from behind the candidate.
    if (confirmed(file, ids, codecs, position, bound)) return position;
    ++position;
  }
  return -1;
}

}  // namespace sembrik
