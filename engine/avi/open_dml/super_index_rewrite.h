#pragma once

#include <cstdint>

#include "engine/avi/open_dml/open_dml_plan.h"

namespace sembrik {

// Adds to a plan the fields it writes, each with its downloaded bytes for the restore record.
class FieldPlanner {
public:
  FieldPlanner(FileSlot& file, OpenDmlPlan& plan) : file_(file), plan_(plan) {}

  // Only a field whose value changes is written and recorded.
  void write(std::int64_t offset, std::uint32_t value);
  // Recorded even when the value stays, so that the record's length is known before it.
  void writeAlways(std::int64_t offset, std::uint32_t value);

private:
  FileSlot& file_;
  OpenDmlPlan& plan_;
};

// Each stream's super index lists exactly the standard indexes planned for it, the entries
// behind them zeros.
void PlanSuperIndexes(FieldPlanner& fields, const OpenDmlPlan& plan, const HeaderCounts& counts);

}  // namespace sembrik
