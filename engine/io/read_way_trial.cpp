#include "engine/io/read_way_trial.h"

#include <algorithm>

namespace sembrik {

void ReadWayTrial::reach(std::int64_t position, double now) {
  const std::int64_t stretch = position >> kStretchShift;
  if (stretch == stretch_) return;
  // A stretch counts only when the reads came to it from the one before and went on to the
  // next: one jumped into, left halfway or gone back to holds only part of its reads.
  const bool inTurn = stretch == stretch_ + 1;
  const auto way = static_cast<std::size_t>(stretch_ & 1);
  // As many of each way count: the quickest of more stretches would favour the way timed more
  // often, as blocks are where a mapped window is not all in memory.
  if (inTurn && enteredInTurn_ && !spoiled_ && timed_[way] < kStretchesEach) {
    quickest_[way] = std::min(quickest_[way], now - enteredAt_);
    ++timed_[way];
    if (timed_[0] >= kStretchesEach && timed_[1] >= kStretchesEach) {
      decision_ = quickest_[1] + windowSecondsPerStretch_ < quickest_[0] ? ReadWay::Mapped : ReadWay::Blocks;
    }
  }
  stretch_ = stretch;
  enteredInTurn_ = inTurn;
  enteredAt_ = now;
  spoiled_ = false;
}

void ReadWayTrial::recordWindow(double seconds, std::int64_t bytes) {
  constexpr auto kStretchBytes = static_cast<double>(std::int64_t{1} << kStretchShift);
  if (bytes > 0) windowSecondsPerStretch_ = seconds * kStretchBytes / static_cast<double>(bytes);
}

}  // namespace sembrik
