#include "engine/avi/plan/rebuild_layout.h"

#include <algorithm>
#include <array>
#include <vector>


namespace sembrik {
namespace {

constexpr std::uint64_t kDigestPrime = 0x100000001b3u;
constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325u;

std::uint64_t mix(std::uint64_t digest, std::uint64_t word) { return (digest ^ word) * kDigestPrime; }

// An entry as the index file holds it, taken eight bytes at a time: every entry of a long movie
// passes here, and half the steps of a word-by-word digest are noticeable.
std::uint64_t mixEntry(std::uint64_t digest, const std::uint8_t* bytes) {
  const std::uint64_t low = get32(bytes) | std::uint64_t{get32(bytes + 4)} << 32;
  const std::uint64_t high = get32(bytes + 8) | std::uint64_t{get32(bytes + 12)} << 32;
  return mix(mix(digest, low), high);
}

// The same as mixEntry of the entry's bytes in the index file, taken from its fields: every entry
// the walk indexes passes here.
std::uint64_t mixFields(std::uint64_t digest, const IndexEntry& entry) {
  const std::uint64_t low = get32(reinterpret_cast<const std::uint8_t*>(entry.id.data())) | std::uint64_t{entry.flags} << 32;
  const std::uint64_t high =
      static_cast<std::uint32_t>(entry.offset) | std::uint64_t{static_cast<std::uint32_t>(entry.size)} << 32;
  return mix(mix(digest, low), high);
}

// Whether [at, downloadEnd) is exactly an idx1 chunk of these entries: a file this rebuild wrote
// with nothing to hide, which a run again must leave alone.
bool holdsIndexOf(FileSlot& file, const IndexedChunks& chunks, std::int64_t at, std::int64_t downloadEnd) {
  const std::int64_t entriesLength = std::int64_t{kIndexEntrySize} * chunks.count();
  if (downloadEnd - at != kChunkHeaderLength + entriesLength) return false;
  std::array<std::uint8_t, 8> head;
  file.seek(at);
  file.readExact(head.data(), 8);
  if (!isId(head.data(), "idx1") || get32(&head[4]) != static_cast<std::uint32_t>(entriesLength)) {
    return false;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kIndexEntrySize) * 2048);
  std::uint64_t digest = kDigestStart;
  for (std::int64_t done = 0; done < entriesLength;) {
    const std::int64_t count = std::min(entriesLength - done, static_cast<std::int64_t>(block.size()));
    file.readExact(block.data(), count);
    for (std::int64_t entry = 0; entry < count; entry += kIndexEntrySize) digest = mixEntry(digest, &block[entry]);
    done += count;
  }
  return digest == chunks.digest();
}

}  // namespace

IndexedChunks::IndexedChunks(std::int64_t moviBase, IndexEntrySink& next)
    : moviBase_(moviBase), next_(next), end_(moviBase + 4), digest_(kDigestStart) {}

void IndexedChunks::add(const IndexEntry& entry) {
  const std::int64_t start = moviBase_ + entry.offset;
  if (start != end_) between_.push_back({end_, start});
  end_ = chunkEnd(start, static_cast<std::uint32_t>(entry.size));
  digest_ = mixFields(digest_, entry);
  ++count_;
  next_.add(entry);
}

std::int64_t HiddenBytes(const std::vector<HiddenStretch>& hidden, std::int64_t downloadEnd) {
  std::int64_t bytes = 0;
  for (const HiddenStretch& stretch : hidden) bytes += std::min(stretch.end, downloadEnd) - stretch.start;
  return bytes;
}

std::int64_t AppendPosition(std::int64_t moviBase, std::int64_t lastIndexedEnd, std::int64_t downloadEnd) {
  // Players look for what follows the movie list at its size rounded up to even: that is where the
  // index must stand, even behind chunks that a damaged stretch left at odd offsets.
  const auto evenFromListStart = [moviBase](std::int64_t at) { return at + ((at - moviBase) & 1); };
  if (downloadEnd <= lastIndexedEnd) return evenFromListStart(lastIndexedEnd);
  return evenFromListStart(std::max(downloadEnd, lastIndexedEnd + kChunkHeaderLength));
}

RebuildLayout PlanRebuildLayout(FileSlot& file, const IndexedChunks& chunks, std::int64_t downloadEnd, bool indexMayStay) {
  RebuildLayout layout;
  layout.downloadEnd = downloadEnd;
  layout.hidden = chunks.between();
  const std::int64_t last = chunks.end();
  // With nothing downloaded behind the last indexed chunk, at most a pad byte stands in front of
  // the index: there is nothing to hide.
  layout.indexPosition = AppendPosition(chunks.moviBase(), last, downloadEnd);
  if (downloadEnd <= last) return layout;
  if (indexMayStay && layout.hidden.empty() && holdsIndexOf(file, chunks, last, downloadEnd)) {
    layout.indexPosition = last;
    layout.indexInPlace = true;
    return layout;
  }
  layout.hidden.push_back({last, layout.indexPosition});
  return layout;
}

std::uint32_t DownloadedField(FileSlot& file, std::int64_t offset, std::int64_t downloadEnd) {
  std::array<std::uint8_t, 4> bytes{};
  if (offset < downloadEnd) {
    file.seek(offset);
    file.readExact(bytes.data(), std::min<std::int64_t>(4, downloadEnd - offset));
  }
  return get32(bytes.data());
}

std::int64_t KeptBytes(const std::vector<RestoreRecord::Field>& fields, std::int64_t downloadEnd) {
  std::int64_t bytes = 0;
  for (const RestoreRecord::Field& field : fields) bytes += std::clamp<std::int64_t>(downloadEnd - field.offset, 0, 4);
  return bytes;
}

}  // namespace sembrik
