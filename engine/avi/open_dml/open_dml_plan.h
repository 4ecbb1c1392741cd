#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/plan/header_rewrite.h"
#include "engine/avi/plan/rebuild_plan.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/walk/movie_scan.h"

namespace sembrik {

// A file the AVI 2.0 rebuild takes: one with further RIFF forms, or whose streams already list
// standard indexes in a super index, which the rebuild must make tell the truth.
bool IsOpenDml(const MovieForms& forms, const std::optional<HeaderCounts>& counts);

// An AVI 2.0 rebuild. Every byte of the download stays: what no index holds is hidden behind JUNK
// headers, and behind the download's end come the standard indexes (inside the movie list of the
// last form, which is closed around them), the first form's idx1 when that form is the last, and
// the restore record. Each stream's super index then lists exactly the appended standard indexes.
// Walks every form, handing each complete chunk's entry (offsets from its own form's movie list)
// to entries and the walk's progress to progress, if any, and plans the rebuild. Changes no file.
RebuildPlan PlanOpenDmlRebuild(FileSlot& file, ProgressSink* progress, const MovieForms& forms, const HeaderState& headers,
                               IndexEntrySink& entries);

}  // namespace sembrik
