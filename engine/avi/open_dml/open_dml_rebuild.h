#pragma once

#include <cstdint>
#include <optional>

#include "engine/avi/index_work.h"
#include "engine/avi/open_dml/open_dml_plan.h"
#include "engine/avi/plan/header_rewrite.h"
#include "engine/avi/riff/movie_forms.h"

namespace sembrik {

// A file the AVI 2.0 rebuild takes: one with further RIFF forms, or whose streams already list
// standard indexes in a super index, which the rebuild must make tell the truth.
bool IsOpenDml(const MovieForms& forms, const std::optional<HeaderCounts>& counts);

// Walks every form, with the entries going to the temporary index file, and, when the plan says
// Rebuild, writes it: marked, the standard indexes, the first form's idx1 when it is the last and
// the record behind the download; then, unmarked, every planned field, the last form's size last.
// downloadEnd is set once the file may change. Returns the plan's outcome.
OpenDmlPlan::Outcome RebuildOpenDml(TIndexWork& work, const MovieForms& forms, const HeaderState& headers,
                                    std::int64_t& downloadEnd);

}  // namespace sembrik
