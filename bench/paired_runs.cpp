/*
 * Times every program once a round and keeps its seconds in a vector of its own, where the
 * position is the round. Figures of the same round can therefore be divided by each other before a
 * median is taken over the rounds. A failed run is stored as a negative time and checked for after
 * all rounds, so one failure withholds the whole table.
 */
#include "bench/paired_runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace sembrik::bench {
namespace {

// Sorts its own copy, since the caller still needs the order of the rounds. With ten values it
// averages the sorted ones at 4 and 5; there must be at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Wall seconds of one run, or a negative figure when it failed.
double timed(const TimedRun& program) {
  const auto start = std::chrono::steady_clock::now();
  const bool done = program.run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return done ? took.count() : -1;
}

}  // namespace

// Needs at least one floor and one round, as the figures below read the first of each.
bool printPairedRatios(const std::string& title, const std::vector<TimedRun>& rebuilds,
                       const std::vector<TimedRun>& floors, int rounds) {
  std::vector<std::vector<double>> rebuildSeconds(rebuilds.size());
  std::vector<std::vector<double>> floorSeconds(floors.size());
  // Each round starts one program further on: a program behind the mapped floor pays for what that
  // one's exit left to the system (the page tables of the whole file), and no program should pay
  // it every round.
  const std::size_t programs = rebuilds.size() + floors.size();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t step = 0; step < programs; ++step) {
      // With 7 programs, round 2 runs 2, 3, 4, 5, 6, 0, 1: the order shifts, but each still runs
      // exactly once.
      const std::size_t i = (step + static_cast<std::size_t>(round)) % programs;
      if (i < rebuilds.size()) {
        rebuildSeconds[i].push_back(timed(rebuilds[i]));
      } else {
        floorSeconds[i - rebuilds.size()].push_back(timed(floors[i - rebuilds.size()]));
      }
    }
  }
  const auto failed = [](const std::vector<double>& seconds) {
    return std::any_of(seconds.begin(), seconds.end(), [](double s) { return s < 0; });
  };
  if (std::any_of(rebuildSeconds.begin(), rebuildSeconds.end(), failed) ||
      std::any_of(floorSeconds.begin(), floorSeconds.end(), failed)) {
    std::printf("%s: a run failed, no figures\n", title.c_str());
    return false;
  }

  std::printf("\n%s, %d rounds in turn, whole programs (medians)\n", title.c_str(), rounds);
  for (std::size_t i = 0; i < floors.size(); ++i) {
    std::printf("  %-58s %9.1f ms\n", floors[i].name.c_str(), 1000 * median(floorSeconds[i]));
  }
  for (std::size_t r = 0; r < rebuilds.size(); ++r) {
    std::printf("  %-58s %9.1f ms\n", rebuilds[r].name.c_str(), 1000 * median(rebuildSeconds[r]));
    std::vector<double> toFastest;
    for (int round = 0; round < rounds; ++round) {
      // The fastest floor may be another one each round: floors of 100 and 120 ms and a rebuild of
      // 130 ms give 1.3.
      double fastest = floorSeconds[0][round];
      for (const std::vector<double>& seconds : floorSeconds) fastest = std::min(fastest, seconds[round]);
      toFastest.push_back(rebuildSeconds[r][round] / fastest);
    }
    for (std::size_t f = 0; f < floors.size(); ++f) {
      std::vector<double> ratios;
      for (int round = 0; round < rounds; ++round) ratios.push_back(rebuildSeconds[r][round] / floorSeconds[f][round]);
      std::printf("    / %-54s %9.2f\n", floors[f].name.c_str(), median(ratios));
    }
    std::printf("    / the round's fastest floor %-30s %9.2f   (%s)\n", "", median(toFastest),
                r == 0 ? "target at most 1.3" : "for comparison");
  }
  return true;
}

}  // namespace sembrik::bench
