#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/read_way_trial.h"

namespace sembrik {
namespace {

constexpr std::int64_t kStretch = std::int64_t{1} << ReadWayTrial::kStretchShift;

// One stretch of a trial: where its reads begin and how long each took, the reader's work on
// its bytes included.
struct Stretch {
  std::int64_t index;
  double secondsPerRead;
  bool tookItsWay = true;
};

// Reads each stretch in four reads; windowSeconds: what mapping a window of 64 stretches took.
ReadWayTrial timedOver(const std::vector<Stretch>& stretches, double windowSeconds = 0) {
  ReadWayTrial trial;
  trial.recordWindow(windowSeconds, 64 * kStretch);
  double now = 1000;
  for (const Stretch& stretch : stretches) {
    for (int read = 0; read < 4; ++read) {
      trial.reach(stretch.index * kStretch + read * (kStretch / 4), now);
      if (!stretch.tookItsWay) trial.wentAnotherWay();
      now += stretch.secondsPerRead;
    }
  }
  return trial;
}

std::optional<ReadWay> decide(const std::vector<Stretch>& stretches, double windowSeconds) {
  return timedOver(stretches, windowSeconds).decision();
}

TEST(ReadWayTrial, TakesTheWayWhoseQuickestStretchTookLess) {
  // Even stretches go by blocks, odd ones mapped; a stretch counts once the reads passed on.
  const struct {
    const char* name;
    std::vector<Stretch> stretches;
    std::optional<ReadWay> decision;
    double windowSeconds = 0;
  } cases[] = {
      {"blocks faster", {{0, 1}, {1, 5}, {2, 1}, {3, 5}, {4, 1}, {5, 5}, {6, 1}}, ReadWay::Blocks},
      {"mapping faster", {{0, 5}, {1, 1}, {2, 5}, {3, 1}, {4, 5}, {5, 1}, {6, 5}}, ReadWay::Mapped},
      {"mapping faster by less than its window's share",
       {{0, 5}, {1, 4}, {2, 5}, {3, 4}, {4, 5}, {5, 4}, {6, 5}},
       ReadWay::Blocks,
       64 * 5.0},
      {"mapping faster by more than its window's share",
       {{0, 5}, {1, 2}, {2, 5}, {3, 2}, {4, 5}, {5, 2}, {6, 5}},
       ReadWay::Mapped,
       64 * 5.0},
      {"one mapped stretch slowed by another program",
       {{0, 5}, {1, 90}, {2, 5}, {3, 1}, {4, 5}, {5, 1}, {6, 5}},
       ReadWay::Mapped},
      {"a way timed more often is not favoured by its luckiest stretch",
       {{0, 5}, {1, 1, false}, {2, 5}, {3, 1, false}, {4, 5}, {5, 1, false}, {6, 1}, {7, 4}, {8, 5}, {9, 4}, {10, 5},
        {11, 4}, {12, 5}},
       ReadWay::Mapped},
      {"too few stretches yet", {{0, 1}, {1, 5}, {2, 1}, {3, 5}, {4, 1}, {5, 5}}, std::nullopt},
      {"a stretch jumped into does not count", {{0, 1}, {1, 5}, {2, 1}, {3, 5}, {4, 1}, {7, 5}, {8, 1}},
       std::nullopt},
      {"a stretch read another way does not count",
       {{0, 1}, {1, 5}, {2, 1}, {3, 5}, {4, 1}, {5, 5, false}, {6, 1}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.stretches, c.windowSeconds), c.decision) << c.name;
  }
  const ReadWayTrial fresh;
  EXPECT_EQ(fresh.wayAt(0), ReadWay::Blocks) << "a small file is read by blocks";
  EXPECT_EQ(fresh.wayAt(kStretch + 5), ReadWay::Mapped);
}

// The file read on from the opening's seven stretches, stretch after stretch, each taking the time
// its way takes there: blocks and mapped give the seconds per read of either way, and slowed the
// stretches another program held up (by whatever way they went).
struct Reading {
  double blocks;
  double mapped;
  std::vector<std::int64_t> slowed = {};
};

// The ways the stretches from 0 to count - 1 went, as the trial told them while it went on.
std::vector<ReadWay> waysOver(const Reading& reading, std::int64_t count) {
  ReadWayTrial trial;
  std::vector<ReadWay> ways;
  double now = 1000;
  for (std::int64_t stretch = 0; stretch < count; ++stretch) {
    const ReadWay way = trial.wayAt(stretch * kStretch);
    ways.push_back(way);
    double perRead = way == ReadWay::Mapped ? reading.mapped : reading.blocks;
    if (std::find(reading.slowed.begin(), reading.slowed.end(), stretch) != reading.slowed.end()) perRead *= 50;
    for (int read = 0; read < 4; ++read) {
      trial.reach(stretch * kStretch + read * (kStretch / 4), now);
      now += perRead;
    }
  }
  return ways;
}

std::vector<std::int64_t> stretchesGoing(const std::vector<ReadWay>& ways, ReadWay way, std::int64_t from) {
  std::vector<std::int64_t> found;
  for (std::int64_t stretch = from; stretch < static_cast<std::int64_t>(ways.size()); ++stretch) {
    if (ways[static_cast<std::size_t>(stretch)] == way) found.push_back(stretch);
  }
  return found;
}

TEST(ReadWayTrial, ChecksTheOtherWayNowAndThenAndChangesWhereItIsClearlyFaster) {
  // The opening decides as its sixth stretch ends, and the first check comes 8 stretches later.
  const std::int64_t firstCheck = 6 + ReadWayTrial::kFirstCheckGap;

  // The mapping is faster, though not in the opening, where blocks won: the first check changes the way.
  {
    ReadWayTrial trial = timedOver({{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 2}, {6, 1}});
    ASSERT_EQ(trial.decision(), ReadWay::Blocks);
    double now = 2000;
    for (std::int64_t stretch = 7; stretch <= firstCheck + 1; ++stretch) {
      const bool mapped = trial.wayAt(stretch * kStretch) == ReadWay::Mapped;
      EXPECT_EQ(mapped, stretch == firstCheck) << "stretch " << stretch;
      trial.reach(stretch * kStretch, now);
      now += mapped ? 1 : 5;
    }
    trial.reach((firstCheck + 2) * kStretch, now);
    EXPECT_EQ(trial.decision(), ReadWay::Mapped);
    EXPECT_EQ(trial.wayAt((firstCheck + 2) * kStretch), ReadWay::Mapped);
  }

  // Reads that go on in order untold, as far as the trial lets them, still make the check.
  {
    ReadWayTrial trial = timedOver({{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 2}, {6, 1}});
    double now = 2000;
    trial.reach(7 * kStretch, now);
    EXPECT_EQ(trial.untoldUntil(7 * kStretch + 100), (firstCheck - 1) * kStretch);
    for (std::int64_t stretch = firstCheck - 1; stretch <= firstCheck + 1; ++stretch) {
      trial.reach(stretch * kStretch, now);
      EXPECT_EQ(trial.untoldUntil(stretch * kStretch), (stretch + 1) * kStretch) << "a check is under way";
      now += trial.wayAt(stretch * kStretch) == ReadWay::Mapped ? 1 : 5;
    }
    trial.reach((firstCheck + 2) * kStretch, now);
    EXPECT_EQ(trial.decision(), ReadWay::Mapped);
  }

  // Where the way decided stays the faster, checks come further and further apart, up to the
  // longest gap: twice as far each time, four times where the other way is far slower.
  for (const auto& [reading, growth] : {std::pair{Reading{.blocks = 1.5, .mapped = 1}, 2}, std::pair{Reading{.blocks = 5, .mapped = 1}, 4}}) {
    const std::vector<ReadWay> ways = waysOver(reading, 4 * ReadWayTrial::kLongestCheckGap);
    const std::vector<std::int64_t> checks = stretchesGoing(ways, ReadWay::Blocks, 7);
    ASSERT_GE(checks.size(), 4u);
    EXPECT_EQ(checks[0], firstCheck);
    std::int64_t gap = ReadWayTrial::kFirstCheckGap;
    for (std::size_t i = 1; i < checks.size(); ++i) {
      gap = std::min(gap * growth, ReadWayTrial::kLongestCheckGap);
      // The gap counts from the stretch behind the check, which is set against it.
      EXPECT_EQ(checks[i] - checks[i - 1], gap + 2) << "growth " << growth << ", check " << i;
    }
    EXPECT_EQ(checks.back() - checks[checks.size() - 2], ReadWayTrial::kLongestCheckGap + 2) << growth;
  }

  // The opening's mapped stretches slowed, so that blocks are decided on: a mapping nearly as fast
  // is not enough to change, nor one as fast beside a neighbour slowed by another program.
  for (const Reading& reading : {Reading{.blocks = 1, .mapped = 0.95, .slowed = {1, 3, 5}},
                                 Reading{.blocks = 1, .mapped = 1, .slowed = {1, 3, 5, firstCheck - 1}},
                                 Reading{.blocks = 1, .mapped = 1, .slowed = {1, 3, 5, firstCheck + 1}}}) {
    constexpr std::int64_t gap = ReadWayTrial::kFirstCheckGap;
    const std::vector<std::int64_t> checks = {firstCheck, firstCheck + 2 * gap + 2, firstCheck + 6 * gap + 4};
    const std::vector<ReadWay> ways = waysOver(reading, checks.back() + 3);
    EXPECT_EQ(stretchesGoing(ways, ReadWay::Mapped, 7), checks) << reading.mapped << " " << reading.slowed.back();
  }
}

}  // namespace
}  // namespace sembrik
