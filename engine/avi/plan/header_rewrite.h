#pragma once

#include <optional>
#include <vector>

#include "engine/avi/index_work.h"
#include "engine/avi/plan/header_counts.h"

namespace sembrik {

// What a rebuild learns of the header list before it walks.
struct HeaderState {
  std::optional<HeaderCounts> counts;
  std::uint32_t moviSizeField = 0;  // the movie list's size field as the file has it now
};

HeaderState ReadHeaderState(TIndexWork& work);

// The counts a rebuild sets and the record it leaves; both empty when it changes no count.
struct HeaderRewrite {
  std::vector<HeaderCountChange> plan;
  std::vector<RestoreRecord::Field> recordFields;

  // What the count reads once the rebuild is done.
  std::uint32_t valueAfter(const HeaderCountChange& change) const;
};

// After the walk: EntryCount tells how long the index is.
HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, const TIndexWork& work);

// The counts the rebuild writes: none unless it leaves a record.
std::vector<HeaderCountChange> CountChanges(const HeaderRewrite& rewrite);

// The record of a rebuild that writes its index where the download ends: the movie list's size
// field whenever it or a count changes, so that a strip gives the download's own back, then the
// changed counts. Empty when nothing in front of the index changes.
std::vector<RestoreRecord::Field> RecordInPlace(const HeaderRewrite& rewrite, const HeaderState& state,
                                                std::int32_t moviBase, std::uint32_t newMoviSize);

// Writes the index of the temporary file, the record behind it and the new counts, in an order
// that leaves, wherever it stops, a file on which the rebuild run again gives the same result and
// from which no original value is lost: marked as rebuilding, the file gets a placeholder idx1
// header claiming more than the file will hold, the entries and the record; then, unmarked, the
// movie list's size field, the real idx1 header and, once everything is recorded, the counts and
// the RIFF form's size, when given. The download ends where the index begins.
void WriteIndexWithRecord(TIndexWork& work, const std::vector<RestoreRecord::Field>& fields,
                          const std::vector<HeaderCountChange>& countChanges, std::optional<std::uint32_t> riffSize);

void WriteFieldAt(FileSlot& file, std::int64_t position, std::uint32_t value);

// Copies the temporary index file from the offset on to the AVI file at the position.
void CopyTemporaryIndex(TIndexWork& work, std::int64_t from, std::int64_t to);

}  // namespace sembrik
