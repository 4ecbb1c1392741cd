/*
 * Plans the header fields that point each stream's super index at the new standard indexes. The
 * planned indexes are gathered per stream in plan order, and a stream with none gets a count of 0
 * and zeros over its old entries.
 */
#include "engine/avi/open_dml/super_index_rewrite.h"

#include <algorithm>
#include <vector>

namespace sembrik {

void PlanSuperIndexes(FieldPlanner& fields, const RebuildPlan& plan, const HeaderCounts& counts) {
  for (std::size_t stream = 0; stream < counts.streams.size(); ++stream) {
    const std::optional<SuperIndex>& index = counts.streams[stream].superIndex;
    if (!index) continue;
    std::vector<const PlannedStandardIndex*> listed;
    for (const PlannedStandardIndex& standard : plan.standardIndexes) {
      if (standard.stream == stream) listed.push_back(&standard);
    }
    fields.write(index->entriesInUseOffset(), static_cast<std::uint32_t>(listed.size()));
    // The longer of the two lists: with 5 old entries and 2 new ones, the last 3 are overwritten
    // with zeros. The planner has already refused a list longer than the super index's room.
    const std::size_t entries = std::max(listed.size(), index->entries.size());
    for (std::size_t i = 0; i < entries; ++i) {
      const std::int64_t at = index->entryOffset(static_cast<std::int64_t>(i));
      const PlannedStandardIndex* standard = i < listed.size() ? listed[i] : nullptr;
      const auto position = standard ? static_cast<std::uint64_t>(standard->position) : 0;
      // An entry is 16 bytes: the index's 64-bit file position, low half first, then its length
      // with chunk header, then its duration.
      fields.write(at, static_cast<std::uint32_t>(position));
      fields.write(at + 4, static_cast<std::uint32_t>(position >> 32));
      fields.write(at + 8, standard ? static_cast<std::uint32_t>(standard->length()) : 0);
      fields.write(at + 12, standard ? standard->duration : 0);
    }
  }
}

}  // namespace sembrik
