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
// stretch also bears its share of what mapping its window cost, not the whole of it.
//
// The first stretches need not tell the truth about the rest: the system caches a file's first
// megabytes, read or written in small pieces, in small pages, which a mapping pays for page by
// page, and how a cache holds the rest changes with what was done to it. So the trial goes on
// while the file is read: now and then a stretch goes the other way, and is set against the
// quicker of the stretches beside it; where it took clearly less, the way changes. Checks that keep
// the way come further and further apart, all the more so where the other way is much slower, so
// that checking it costs little.
class ReadWayTrial {
public:
  static constexpr int kStretchShift = 18;  // stretches of 256 KiB
  static constexpr int kStretchesEach = 3;
  // Stretches from the decision (or a change of way) to the first check, and the longest gap
  // that checks which keep the way grow to: twice as long after each, four times where the
  // other way took more than twice as long.
  static constexpr std::int64_t kFirstCheckGap = 16;     // 4 MiB
  static constexpr std::int64_t kLongestCheckGap = 4096;  // 1 GiB
  // A check changes the way only when its stretch took less than this share of its neighbour's.
  static constexpr double kChangeBelow = 0.9;
  static constexpr double kFarSlowerAbove = 2;

  // The way the stretch holding position is read by: in turn while the ways are first timed (the
  // first stretch by blocks, so that a small file is read as before), then the way decided, except
  // on a stretch that checks the other.
  ReadWay wayAt(std::int64_t position) const;
  static std::int64_t stretchStart(std::int64_t position) { return (position >> kStretchShift) << kStretchShift; }
  static std::int64_t stretchEnd(std::int64_t position) {
    return ((position >> kStretchShift) + 1) << kStretchShift;
  }

  // Whether a read at position leaves the stretch last reached: only then is reach asked, and the
  // clock read.
  bool leavesStretch(std::int64_t position) const { return (position >> kStretchShift) != stretch_; }
  // How far reads on from position need not be told, the reader going on in order: to the end of
  // its stretch while the ways are first timed or a check is under way, else to the stretch in
  // front of the next check.
  std::int64_t untoldUntil(std::int64_t position) const;
  // A read at position began at now, in seconds of a steady clock.
  void reach(std::int64_t position, double now);
  // A read in the stretch last reached had to go another way than the stretch's (pages not in
  // memory, the end of a window), which leaves the stretch untimed.
  void wentAnotherWay() { spoiled_ = true; }
  // Mapping a window of bytes, and finding whether its pages are in memory, took seconds, in the
  // stretch last reached: the stretch is charged its share, as every mapped stretch is.
  void recordWindow(double seconds, std::int64_t bytes);
  // The way decided once each way was timed on as many stretches; it may change later.
  const std::optional<ReadWay>& decision() const { return decision_; }

private:
  static ReadWay other(ReadWay way) { return way == ReadWay::Mapped ? ReadWay::Blocks : ReadWay::Mapped; }
  void timeOpening(std::int64_t stretch, double seconds);
  void timeCheck(std::int64_t stretch, double seconds);
  void scheduleCheck(std::int64_t after, std::int64_t gap);

  std::int64_t stretch_ = -1;  // where the last read was; the file's start counts as reached in turn
  bool enteredInTurn_ = false;
  double enteredAt_ = 0;
  bool spoiled_ = false;
  double quickest_[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  int timed_[2] = {0, 0};
  double windowSecondsPerStretch_ = 0;
  std::optional<ReadWay> decision_;
  // The stretch that goes the other way next, the gap it came after, and the times of the stretch
  // in front of it and of itself (negative: not timed).
  std::int64_t checkAt_ = -1;
  std::int64_t checkGap_ = kFirstCheckGap;
  double beforeCheck_ = -1;
  double checked_ = -1;
};

}  // namespace sembrik
