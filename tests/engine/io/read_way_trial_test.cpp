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

// windowSeconds: what mapping a window of 64 stretches took; each stretch below takes four reads.
std::optional<ReadWay> decide(const std::vector<Stretch>& stretches, double windowSeconds) {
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
  return trial.decision();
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
  EXPECT_EQ(ReadWayTrial::wayAt(0), ReadWay::Blocks) << "a small file is read by blocks";
  EXPECT_EQ(ReadWayTrial::wayAt(kStretch + 5), ReadWay::Mapped);
}

}  // namespace
}  // namespace sembrik
