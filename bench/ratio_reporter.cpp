#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace sembrik::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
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
  std::snprintf(line, sizeof line, "%-72s %10.2f   (%s)\n", what.c_str(), top / bottom, target.c_str());
  out << line;
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  // The floor is the faster of the two walkers.
  for (const std::string temperature : {"warm", "cold"}) {
    const double reads = seconds(temperature + "/floor_pread9");
    const double mapped = seconds(temperature + "/floor_mmap");
    if (reads > 0 && mapped > 0) secondsPerRun_[temperature + "/floor"] = std::min(reads, mapped);
  }
  GetOutputStream() << "\nRatios\n";
  printRatio("warm: rebuild / floor", "warm/rebuild", "warm/floor", "target at most 1.5");
  printRatio("warm: ffmpeg -c copy / rebuild", "warm/ffmpeg_copy", "warm/rebuild", "target at least 100");
  printRatio("cold: rebuild / floor", "cold/rebuild", "cold/floor", "for comparison");
  printRatio("cold: ffmpeg -c copy / rebuild", "cold/ffmpeg_copy", "cold/rebuild", "for comparison");
  printRatio("cold: rebuild / reading the movie list once", "cold/rebuild", "cold/read_movie_list", "target at most 1");
  printRatio("warm: full size, unwritten tail: check / reading the movie list once", "warm/full_size_check_in_process",
             "warm/full_size_read_movie_list", "target at most 1.5");
  printRatio("cold: full size, unwritten tail: check / reading the movie list once", "cold/full_size_check_in_process",
             "cold/full_size_read_movie_list", "target at most 1.5");
}

}  // namespace sembrik::bench
