#pragma once

#include <chrono>
#include <cstdint>

#include "engine/progress_sink.h"

namespace sembrik {

// Hands a walk's progress to a sink at a modest rate: the clock is read only once per kStep
// bytes walked, and the sink is told at most once per kInterval, then once more at the end.
// Without a sink it costs one comparison per chunk.
class ProgressPacer {
public:
  using Clock = std::chrono::steady_clock;
  using ReadClock = Clock::time_point (*)();
  static constexpr std::int64_t kStep = std::int64_t{1} << 20;
  static constexpr std::chrono::milliseconds kInterval{50};

  ProgressPacer(ProgressSink* sink, std::int64_t total, ReadClock now = Clock::now);

  void walkedTo(std::int64_t done) {
    if (done >= nextCheck_) check(done);
  }
  // Tells the sink the walk is over: done == total.
  void finish();

private:
  void check(std::int64_t done);

  ProgressSink* sink_;
  std::int64_t total_;
  ReadClock now_;
  std::int64_t nextCheck_;
  std::int64_t told_ = 0;
  Clock::time_point lastTold_;
};

}  // namespace sembrik
