#pragma once

#include <optional>
#include <vector>

#include "engine/avi/plan/header_counts.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// What a rebuild learns of the header list before it walks.
struct HeaderState {
  std::optional<HeaderCounts> counts;
  std::vector<StreamHeader> streams;  // what the walk needs of each stream, read once for every form
  std::uint32_t declaredMoviSize = 0;  // the movie list's size field as the file has it now
};

HeaderState ReadHeaderState(FileSlot& file, const MovieListPlace& list);

// The counts a rebuild sets and the record it leaves; both empty when it changes no count.
struct HeaderRewrite {
  std::vector<HeaderCountChange> plan;
  std::vector<RestoreRecord::Field> recordFields;
};

// After the walk, which handed on entryCount entries.
HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, std::int32_t moviBase,
                                std::int64_t entryCount);

// The counts the rebuild writes: none unless it leaves a record.
std::vector<HeaderCountChange> CountChanges(const HeaderRewrite& rewrite);

}  // namespace sembrik
