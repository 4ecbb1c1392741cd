#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sembrik::bench {

// One program run to time: true when it did what it should.
struct TimedRun {
  std::string name;
  std::function<bool()> run;
};

// Runs every rebuild and every floor once a round, in turn, from another one each round, and prints the
// medians of their wall times and, per rebuild, the medians of the rounds' ratios to each floor
// and to the round's fastest floor; the first rebuild is the one the target is set for. Taken in pairs, a ratio is not moved by the machine's speed
// drifting from round to round, as it does when other programs run beside. False when a run failed.
bool printPairedRatios(const std::string& title, const std::vector<TimedRun>& rebuilds,
                       const std::vector<TimedRun>& floors, int rounds);

}  // namespace sembrik::bench
