#pragma once

#include <cstdint>
#include <vector>

#include "engine/avi/restore/restore_record.h"
#include "engine/avi/walk/movie_scan.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// A stretch of the movie list that the new index does not hold: an incomplete chunk, unwritten
// space, written data no chain of chunks explains, or whatever stands behind the last indexed
// chunk. A JUNK header at start hides it up to end, where the next indexed chunk or the index
// begins; players skip it, and the strip gives its first bytes back.
struct HiddenStretch {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Follows the entries the walk hands on, in file order, and notes the stretches between them.
class IndexedChunks final : public IndexEntrySink {
public:
  IndexedChunks(std::int64_t moviBase, IndexEntrySink& next);
  void add(const IndexEntry& entry) override;

  const std::vector<HiddenStretch>& between() const { return between_; }
  std::int64_t moviBase() const { return moviBase_; }
  std::int64_t end() const { return end_; }  // behind the last indexed chunk, pad byte included
  std::int64_t count() const { return count_; }
  std::uint64_t digest() const { return digest_; }  // of the entries' bytes, to know an index as ours

private:
  std::int64_t moviBase_;
  IndexEntrySink& next_;
  std::vector<HiddenStretch> between_;
  std::int64_t end_;
  std::int64_t count_ = 0;
  std::uint64_t digest_;
};

// Where everything goes. With nothing hidden the index goes right behind the last indexed chunk,
// at the download's end, as it always did (or the file already ends in this very index). Else
// every byte of the download stays where it is: the last stretch reaches to the download's end,
// rounded up to even (past it, where fewer than 8 bytes stand behind the last indexed chunk), and
// the index and a restore record follow.
struct RebuildLayout {
  std::vector<HiddenStretch> hidden;
  std::int64_t downloadEnd = 0;
  std::int64_t indexPosition = 0;
  bool indexInPlace = false;  // the file ends in the index the rebuild would write

  bool keepsDownload() const { return !hidden.empty(); }
};

// The downloaded bytes the stretches hide.
std::int64_t HiddenBytes(const std::vector<HiddenStretch>& hidden, std::int64_t downloadEnd);

// Where a rebuild appends behind a movie list whose last indexed chunk ends at lastIndexedEnd: the
// download's end made even from the list's start, with room for the JUNK header that hides what
// lies between.
std::int64_t AppendPosition(std::int64_t moviBase, std::int64_t lastIndexedEnd, std::int64_t downloadEnd);

// indexMayStay: the rebuild would change no header field, so a file ending in its index is done.
RebuildLayout PlanRebuildLayout(FileSlot& file, const IndexedChunks& chunks, std::int64_t downloadEnd, bool indexMayStay);

// A 4-byte field as the download holds it: zeros where it lies past the download's end.
std::uint32_t DownloadedField(FileSlot& file, std::int64_t offset, std::int64_t downloadEnd);

// How many downloaded bytes the recorded fields hold: what the strip needs to give the download back.
std::int64_t KeptBytes(const std::vector<RestoreRecord::Field>& fields, std::int64_t downloadEnd);

}  // namespace sembrik
