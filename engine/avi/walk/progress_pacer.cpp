/*
 * Gates a walk's reports first by bytes, then by time: nextCheck_ says when the clock may be read,
 * told_ and lastTold_ what the next report is measured against.
 */
#include "engine/avi/walk/progress_pacer.h"

#include <algorithm>
#include <limits>

namespace sembrik {

// Without a sink, nextCheck_ starts at the largest value, which keeps check from calling the null
// sink_.
ProgressPacer::ProgressPacer(ProgressSink* sink, std::int64_t total, ReadClock now)
    : sink_(sink),
      total_(std::max<std::int64_t>(total, 0)),
      now_(now),
      nextCheck_(sink == nullptr ? std::numeric_limits<std::int64_t>::max() : kStep),
      lastTold_(sink == nullptr ? Clock::time_point{} : now()) {}

void ProgressPacer::check(std::int64_t done) {
  nextCheck_ = done + kStep;
  // Never backwards, never past the end: a walk may step beyond the length it was given.
  const std::int64_t walked = std::clamp(done, told_, total_);
  if (walked == told_) return;
  const Clock::time_point time = now_();
  // told_ stays as it was, so the next report covers these bytes too.
  if (time - lastTold_ < kInterval) return;
  told_ = walked;
  lastTold_ = time;
  sink_->walked(told_, total_);
}

void ProgressPacer::finish() {
  if (sink_ == nullptr) return;
  told_ = total_;
  sink_->walked(total_, total_);
  // Keeps later walkedTo calls from reporting again.
  nextCheck_ = std::numeric_limits<std::int64_t>::max();
}

}  // namespace sembrik
