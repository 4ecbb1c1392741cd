#pragma once

#include "engine/avi/plan/header_rewrite.h"
#include "engine/avi/plan/rebuild_plan.h"
#include "engine/avi/walk/movie_scan.h"

namespace sembrik {

// Walks the movie list of a file of one form, handing each complete chunk's entry to entries and
// the walk's progress to progress, if any, and plans its rebuild. With nothing to hide and no
// field to change, the idx1 goes where the download ends, as it always did; where a field changes,
// a version 1 record follows it, and the idx1's size is a placeholder until every field is
// written. Where the rebuild hides anything, every byte of the download stays, and the idx1 and a
// version 2 record follow it. Changes no file.
RebuildPlan PlanOneFormRebuild(FileSlot& file, const MovieListPlace& list, ProgressSink* progress,
                               const HeaderState& headers, IndexEntrySink& entries);

}  // namespace sembrik
