#pragma once

#include <optional>
#include <vector>

#include "engine/avi/header_counts.h"
#include "engine/avi/index_work.h"

namespace sembrik {

// What a rebuild learns of the header list and of an earlier rebuild's record before it walks.
struct HeaderState {
  std::optional<HeaderCounts> counts;
  std::optional<RestoreRecord> record;
  std::uint32_t moviSizeField = 0;  // the movie list's size field as the file has it now
};

// Reads the counts and the record at the end of the file. A record marks the end of the movie
// data where the index it follows begins: it moves MoviSize there, as a rebuild that was stopped
// may have left the size field as downloaded, or a stopped strip may have put it back.
HeaderState ReadHeaderState(TIndexWork& work);

// The counts a rebuild sets and the record it leaves; both empty when it changes no count.
struct HeaderRewrite {
  std::vector<HeaderCountChange> plan;
  std::vector<RestoreRecord::Field> recordFields;
  bool recordInPlace = false;  // the file ends in this same record already: a run again

  // What the count reads once the rebuild is done.
  std::uint32_t valueAfter(const HeaderCountChange& change) const;
};

// After the walk: MoviSize and EntryCount tell where the index goes and how long it is. A record
// gives the originals only when it stands behind that very index and names counts of this list.
HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, const TIndexWork& work);

// Writes the index of the temporary file, the record behind it and the new counts, in an order
// that leaves, wherever it stops, a file on which the rebuild run again gives the same result and
// from which no original value is lost: the file is cut at the index's place (unless it already
// ends in this record), a placeholder idx1 header claiming more than the file will hold keeps
// what follows an incomplete chunk to any walk; then come the entries, the record, the movie
// list's size field, the real idx1 header and, once everything is recorded, the counts.
void WriteIndexWithRecord(TIndexWork& work, const HeaderRewrite& rewrite);

}  // namespace sembrik
