/*
 * Links reading the headers to planning their new counts. The state is read once from the file,
 * and the plan made from it and the finished tally changes nothing itself.
 */
#include "engine/avi/plan/header_rewrite.h"

#include <utility>

namespace sembrik {

HeaderState ReadHeaderState(FileSlot& file, const MovieListPlace& list) {
  HeaderState state;
  state.declaredMoviSize = static_cast<std::uint32_t>(list.declaredSize);
  HeaderList headers = ReadHeaderList(file, list.base);
  state.counts = std::move(headers.counts);
  state.streams = std::move(headers.streams);
  return state;
}

HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, std::int32_t moviBase,
                                std::int64_t entryCount) {
  HeaderRewrite rewrite;
  // Without counts the rewrite stays empty, and CountChanges then reports nothing.
  if (!state.counts) return rewrite;
  rewrite.plan = PlanHeaderCounts(*state.counts, tally);
  // With no chunk at all there is nothing to play: the counts stay.
  if (entryCount > 0) rewrite.recordFields = RecordFields(rewrite.plan, moviBase, state.declaredMoviSize);
  return rewrite;
}

std::vector<HeaderCountChange> CountChanges(const HeaderRewrite& rewrite) {
  std::vector<HeaderCountChange> changes;
  // An empty record means no count is set, even if the plan lists lower targets, as it can when
  // the movie has no chunks.
  if (rewrite.recordFields.empty()) return changes;
  for (const HeaderCountChange& change : rewrite.plan) {
    if (change.changes()) changes.push_back(change);
  }
  return changes;
}

}  // namespace sembrik
