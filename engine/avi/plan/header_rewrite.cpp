#include "engine/avi/plan/header_rewrite.h"

#include <utility>

namespace sembrik {

HeaderState ReadHeaderState(TIndexWork& work) {
  HeaderState state;
  state.moviSizeField = static_cast<std::uint32_t>(work.MoviSize);
  HeaderList list = ReadHeaderList(work.SourceFile, work.MoviBase);
  state.counts = std::move(list.counts);
  state.streams = std::move(list.streams);
  return state;
}

HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, const TIndexWork& work) {
  HeaderRewrite rewrite;
  if (!state.counts) return rewrite;
  rewrite.plan = PlanHeaderCounts(*state.counts, tally);
  // With no chunk at all there is nothing to play: the counts stay.
  if (work.EntryCount > 0) rewrite.recordFields = RecordFields(rewrite.plan, work.MoviBase, state.moviSizeField);
  return rewrite;
}

std::vector<HeaderCountChange> CountChanges(const HeaderRewrite& rewrite) {
  std::vector<HeaderCountChange> changes;
  if (rewrite.recordFields.empty()) return changes;
  for (const HeaderCountChange& change : rewrite.plan) {
    if (change.changes()) changes.push_back(change);
  }
  return changes;
}

}  // namespace sembrik
