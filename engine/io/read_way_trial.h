#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "engine/io/file_system.h"

namespace sembrik {

// Which way of reading is faster here, found on a file's first stretches read each way in turn:
// the one whose quickest stretch took less. A stretch's time runs from the first read in it to the
// first read in the next, so that it holds what the reader does with the bytes: a mapping hands
// them over without a copy, and pays when they are first looked at. Taking the quickest of a few
// keeps a stretch that another program's turn on the processor slowed from deciding it. A mapped
// stretch also bears its share of what mapping its window cost, which the few stretches timed
// inside the first window would not show.
class ReadWayTrial {
public:
  static constexpr int kStretchShift = 20;  // stretches of 1 MiB
  static constexpr int kStretchesEach = 3;

  // The way the stretch holding position is read by while the trial lasts. The first stretch
  // goes by blocks: a small file is read as before.
  static ReadWay wayAt(std::int64_t position) {
    return ((position >> kStretchShift) & 1) != 0 ? ReadWay::Mapped : ReadWay::Blocks;
  }
  static std::int64_t stretchEnd(std::int64_t position) {
    return ((position >> kStretchShift) + 1) << kStretchShift;
  }

  // A read at position began at now, in seconds of a steady clock.
  void reach(std::int64_t position, double now);
  // A read in the stretch last reached had to go another way than the stretch's (pages not in
  // memory, the end of a window), which leaves the stretch untimed.
  void wentAnotherWay() { spoiled_ = true; }
  // Mapping a window of bytes, and finding whether its pages are in memory, took seconds.
  void recordWindow(double seconds, std::int64_t bytes);
  const std::optional<ReadWay>& decision() const { return decision_; }

private:
  std::int64_t stretch_ = -1;  // where the last read was; the file's start counts as reached in turn
  bool enteredInTurn_ = false;
  double enteredAt_ = 0;
  bool spoiled_ = false;
  double quickest_[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  int timed_[2] = {0, 0};
  double windowSecondsPerStretch_ = 0;
  std::optional<ReadWay> decision_;
};

}  // namespace sembrik
