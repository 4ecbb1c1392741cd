#pragma once

#include <optional>
#include <vector>

#include "engine/avi/index_work.h"
#include "engine/avi/plan/header_counts.h"

namespace sembrik {

// What a rebuild learns of the header list before it walks.
struct HeaderState {
  std::optional<HeaderCounts> counts;
  std::vector<StreamHeader> streams;  // what the walk needs of each stream, read once for every form
  std::uint32_t moviSizeField = 0;  // the movie list's size field as the file has it now
};

HeaderState ReadHeaderState(TIndexWork& work);

// The counts a rebuild sets and the record it leaves; both empty when it changes no count.
struct HeaderRewrite {
  std::vector<HeaderCountChange> plan;
  std::vector<RestoreRecord::Field> recordFields;
};

// After the walk: EntryCount tells how long the index is.
HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, const TIndexWork& work);

// The counts the rebuild writes: none unless it leaves a record.
std::vector<HeaderCountChange> CountChanges(const HeaderRewrite& rewrite);

}  // namespace sembrik
