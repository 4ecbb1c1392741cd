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

// The bytes a link's test looks at: from the block the search stands in where it holds them, else
// read aside, so that the block stays in the read buffer and the search goes on in it.
class LinkBytes {
public:
  LinkBytes(FileSlot& file, std::int64_t blockStart, std::span<const std::uint8_t> block)
      : file_(file), blockStart_(blockStart), block_(block) {}

  std::span<const std::uint8_t> at(std::int64_t position, std::int64_t count) {
    const std::int64_t offset = position - blockStart_;
    if (offset >= 0 && offset + count <= static_cast<std::int64_t>(block_.size())) {
      return block_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }
    file_.readAside(position, aside_.data(), count);
    return std::span<const std::uint8_t>(aside_).first(static_cast<std::size_t>(count));
  }

private:
  FileSlot& file_;
  std::int64_t blockStart_;
  std::span<const std::uint8_t> block_;
  std::array<std::uint8_t, kLinkReadLength> aside_;
};

// Whether the chunk at position is a link of a chain: a known id (a list only as a rec list), a
// size that fits in front of the bound, and the frame's mark where its codec has one. Returns its
// end, or -1.
std::int64_t linkEnd(LinkBytes& bytes, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t position,
                     std::int64_t bound) {
  const std::span<const std::uint8_t> head = bytes.at(position, std::min(kLinkReadLength, bound - position));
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

bool confirmed(LinkBytes& bytes, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t position,
               std::int64_t bound, bool boundIsFileEnd) {
  for (int link = 0; link < kConfirmingChunks; ++link) {
    if (link > 0 && position == bound) return true;
    if (bound - position < kChunkHeaderLength) return false;
    const std::int64_t end = linkEnd(bytes, ids, codecs, position, bound);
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

MovieChunkIds::MovieChunkIds(std::size_t streamCount, PossibleIds::Way way)
    : streams_(streamCount),
      anyStream_(streamCount == 0),
      possible_(static_cast<std::uint8_t>(streamCount == 0 ? 9 : std::min<std::size_t>(streamCount - 1, 99) / 10), way) {}

bool MovieChunkIds::names(const std::uint8_t* id) const {
  if (isDigit(id[0])) return streams_.names(id);
  return isStandardIndexId(id) || isId(id, "JUNK") || isId(id, "LIST") || (anyStream_ && isId(id, "RIFF"));
}

std::size_t MovieChunkIds::find(std::span<const std::uint8_t> bytes, std::size_t from) const {
  if (bytes.size() < 4) return bytes.size();
  // Only offsets with all four bytes of an id in the span.
  const std::span<const std::uint8_t> pairs = bytes.first(bytes.size() - 2);
  for (std::size_t at = possible_.find(pairs, from); at < pairs.size(); at = possible_.find(pairs, at + 1)) {
    if (names(&bytes[at])) return at;
  }
  return bytes.size();
}

std::int64_t FindConfirmedPlace(FileSlot& file, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t from,
                                std::int64_t bound) {
  const bool boundIsFileEnd = bound == file.size();
  std::int64_t blockStart = from;
  while (bound - blockStart >= kChunkHeaderLength) {
    file.seek(blockStart);
    const std::span<const std::uint8_t> block =
        file.viewExact(std::min<std::int64_t>(bound - blockStart, static_cast<std::int64_t>(ReadBuffer::kBlockSize)));
    LinkBytes bytes(file, blockStart, block);
    for (std::size_t at = ids.find(block, 0); at < block.size(); at = ids.find(block, at + 1)) {
      const std::int64_t position = blockStart + static_cast<std::int64_t>(at);
      if (confirmed(bytes, ids, codecs, position, bound, boundIsFileEnd)) return position;
    }
    // The next block begins with the three offsets this one had too few bytes behind for an id.
    blockStart += static_cast<std::int64_t>(block.size()) - 3;
  }
  return -1;
}

}  // namespace sembrik
