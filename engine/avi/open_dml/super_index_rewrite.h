#pragma once

#include <cstdint>

#include "engine/avi/plan/rebuild_plan.h"

namespace sembrik {

// Each stream's super index lists exactly the standard indexes planned for it, the entries
// behind them zeros.
void PlanSuperIndexes(FieldPlanner& fields, const RebuildPlan& plan, const HeaderCounts& counts);

}  // namespace sembrik
