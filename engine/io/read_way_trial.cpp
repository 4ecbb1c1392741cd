#include "engine/io/read_way_trial.h"

#include <algorithm>

namespace sembrik {

ReadWay ReadWayTrial::wayAt(std::int64_t position) const {
  const std::int64_t stretch = position >> kStretchShift;
  if (!decision_) return (stretch & 1) != 0 ? ReadWay::Mapped : ReadWay::Blocks;
  return stretch == checkAt_ ? other(*decision_) : *decision_;
}

std::int64_t ReadWayTrial::untoldUntil(std::int64_t position) const {
  const std::int64_t stretch = position >> kStretchShift;
  if (decision_ && stretch < checkAt_ - 1) return (checkAt_ - 1) << kStretchShift;
  return stretchEnd(position);
}

void ReadWayTrial::reach(std::int64_t position, double now) {
  const std::int64_t stretch = position >> kStretchShift;
  if (stretch == stretch_) return;
  // A stretch counts only when the reads came to it from the one before and went on to the
  // next: one jumped into, left halfway or gone back to holds only part of its reads. Reads that
  // went on in order untold, up to the stretch in front of a check, came in turn as well.
  const bool inTurn = stretch == stretch_ + 1 || (decision_ && stretch > stretch_ && stretch <= checkAt_ - 1);
  double seconds = -1;
  if (inTurn && enteredInTurn_ && !spoiled_) {
    seconds = now - enteredAt_;
    if (wayAt(stretch_ << kStretchShift) == ReadWay::Mapped) seconds += windowSecondsPerStretch_;
  }
  if (!decision_) {
    if (seconds >= 0) timeOpening(stretch_, seconds);
  } else if (inTurn) {
    timeCheck(stretch_, seconds);
  } else {
    // The reads jumped: the check starts over from where they went.
    scheduleCheck(stretch, checkGap_);
  }
  stretch_ = stretch;
  enteredInTurn_ = inTurn;
  enteredAt_ = now;
  spoiled_ = false;
}

void ReadWayTrial::timeOpening(std::int64_t stretch, double seconds) {
  const auto way = static_cast<std::size_t>(stretch & 1);
  // As many of each way count: the quickest of more stretches would favour the way timed more
  // often, as blocks are where a mapped window is not all in memory.
  if (timed_[way] >= kStretchesEach) return;
  quickest_[way] = std::min(quickest_[way], seconds);
  ++timed_[way];
  if (timed_[0] >= kStretchesEach && timed_[1] >= kStretchesEach) {
    decision_ = quickest_[1] < quickest_[0] ? ReadWay::Mapped : ReadWay::Blocks;
    scheduleCheck(stretch + 1, kFirstCheckGap);
  }
}

// The quicker neighbour stands for the way decided, so that a neighbour slowed by another program
// changes nothing; a check slowed so keeps the way, which costs no more than it did.
void ReadWayTrial::timeCheck(std::int64_t stretch, double seconds) {
  if (stretch == checkAt_ - 1) {
    beforeCheck_ = seconds;
  } else if (stretch == checkAt_) {
    checked_ = seconds;
  } else if (stretch == checkAt_ + 1) {
    if (beforeCheck_ < 0 || checked_ < 0 || seconds < 0) {
      scheduleCheck(stretch + 1, checkGap_);
      return;
    }
    const double neighbour = std::min(beforeCheck_, seconds);
    if (checked_ < kChangeBelow * neighbour) {
      decision_ = other(*decision_);
      scheduleCheck(stretch + 1, kFirstCheckGap);
    } else {
      const std::int64_t growth = checked_ > kFarSlowerAbove * neighbour ? 4 : 2;
      scheduleCheck(stretch + 1, std::min(checkGap_ * growth, kLongestCheckGap));
    }
  }
}

void ReadWayTrial::scheduleCheck(std::int64_t after, std::int64_t gap) {
  checkGap_ = gap;
  checkAt_ = after + gap;
  beforeCheck_ = -1;
  checked_ = -1;
}

void ReadWayTrial::recordWindow(double seconds, std::int64_t bytes) {
  constexpr auto kStretchBytes = static_cast<double>(std::int64_t{1} << kStretchShift);
  enteredAt_ += seconds;
  if (bytes > 0) windowSecondsPerStretch_ = seconds * kStretchBytes / static_cast<double>(bytes);
}

}  // namespace sembrik
