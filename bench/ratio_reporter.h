#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace sembrik::bench {

// The console report, followed by the ratios the targets are stated in.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

private:
  void printRatio(const std::string& what, const std::string& numerator, const std::string& denominator,
                  const std::string& target);
  void printRebuildRatios(const std::string& temperature, const std::string& kind, const std::string& label,
                          bool withFfmpeg);
  double seconds(const std::string& name) const;
  // Whether any benchmark whose name begins with the prefix gave a figure.
  bool measured(const std::string& prefix) const;

  std::map<std::string, double> secondsPerRun_;  // by benchmark name
};

}  // namespace sembrik::bench
