/*
 * Collects one time per benchmark while the runs are reported, then prints ratios between them
 * after the usual console output. The times sit in a map keyed by names such as
 * "warm/dense/rebuild", and the ratios are found by putting such names together again. The fastest
 * floor is worked out first and stored in the same map under a name of its own, so it is looked up
 * like a measured one. A missing time yields "not measured" instead of a ratio.
 */
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "bench/floor_walkers.h"

namespace sembrik::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // Repeated benchmarks count by their median alone, those run once by their only figure; single
    // repetitions and other aggregates are passed over.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
    // The reported time is in the run's own unit, so dividing by units per second gives seconds:
    // 250 ms / 1000 = 0.25.
    secondsPerRun_[run.run_name.function_name] =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }
}

double RatioReporter::seconds(const std::string& name) const {
  const auto found = secondsPerRun_.find(name);
  return found == secondsPerRun_.end() ? -1 : found->second;
}

void RatioReporter::printRatio(const std::string& what, const std::string& numerator, const std::string& denominator,
                               const std::string& target) {
  const double top = seconds(numerator);
  const double bottom = seconds(denominator);
  std::ostream& out = GetOutputStream();
  if (top <= 0 || bottom <= 0) {
    out << what << ": not measured\n";
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%-66s %8.2f   (%s)\n", what.c_str(), top / bottom, target.c_str());
  out << line;
}

bool RatioReporter::measured(const std::string& prefix) const {
  // The map is sorted, so if any name has the prefix, the first one not below the prefix does.
  const auto next = secondsPerRun_.lower_bound(prefix);
  return next != secondsPerRun_.end() && next->first.starts_with(prefix);
}

// The rebuild of one kind of download against its floors. The floor is the fastest of the
// walkers: as programs of their own for the command line's rebuild, inside this process for the
// engine's rebuild alone.
void RatioReporter::printRebuildRatios(const std::string& temperature, const std::string& kind,
                                       const std::string& label, bool withFfmpeg) {
  const std::string prefix = temperature + "/" + kind + "/";
  const std::string what = temperature + ": " + label;
  for (const std::string place : {"", "_in_process"}) {
    double fastest = -1;
    for (const std::string walker : kFloorWalkers) {
      const double walk = seconds(prefix + "floor_" + walker + place);
      // Walkers without a figure come back as -1 and must not win as the fastest.
      if (walk > 0 && (fastest < 0 || walk < fastest)) fastest = walk;
    }
    // Stored only when some walker was measured; otherwise the name stays absent and the ratio is
    // reported as not measured.
    if (fastest > 0) secondsPerRun_[prefix + "floor" + place] = fastest;
  }
  const std::string target = temperature == "warm" ? "target at most 1.3" : "for comparison";
  printRatio(what + "rebuild / fastest floor, both whole processes", prefix + "rebuild", prefix + "floor", target);
  printRatio(what + "in-process rebuild / fastest in-process floor", prefix + "rebuild_in_process",
             prefix + "floor_in_process", target);
  for (const std::string walker : kFloorWalkers) {
    printRatio(what + "rebuild / floor_" + walker, prefix + "rebuild", prefix + "floor_" + walker, "for comparison");
  }
  printRatio(what + "rebuild / reading the movie lists once", prefix + "rebuild", prefix + "read_movie_list",
             temperature == "cold" ? "target at most 1" : "for comparison");
  if (withFfmpeg) {
    // Here the rebuild is the denominator, so a larger figure is better: 20 s against 0.1 s gives
    // 200.
    printRatio(what + "ffmpeg -c copy / rebuild", prefix + "ffmpeg_copy", prefix + "rebuild",
               temperature == "warm" ? "target at least 100" : "for comparison");
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  GetOutputStream() << "\nRatios\n";
  for (const std::string temperature : {"warm", "cold"}) {
    // The closing slash matters in these prefixes: without it, "full_size" would also match the
    // names under "full_size_sparse".
    if (measured(temperature + "/dense/")) printRebuildRatios(temperature, "dense", "", true);
    for (const std::string tail : {"zeros", "hole"}) {
      const std::string kind = temperature + (tail == "zeros" ? "/full_size/" : "/full_size_sparse/");
      if (!measured(kind)) continue;
      printRatio(temperature + ": full size, unwritten tail (" + tail + "): check / reading the movie list once",
                 kind + "check_in_process", kind + "read_movie_list", "target at most 1.5");
    }
    if (measured(temperature + "/avi2/")) printRebuildRatios(temperature, "avi2", "AVI 2.0, 4 GiB: ", false);
  }
}

}  // namespace sembrik::bench
