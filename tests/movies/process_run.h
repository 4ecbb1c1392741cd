#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sembrik::test {

// What a finished program left behind.
struct ProcessResult {
  int exitCode = -1;  // 127 when the program could not be started
  std::string out;
  std::string err;
  bool timedOut = false;  // killed at its deadline
};

// Runs a program found on PATH (or by its path) with the arguments, no shell in between,
// and collects both of its output streams.
ProcessResult runProcess(const std::vector<std::string>& command);
// The same, killed with SIGKILL when it has not ended within the time.
ProcessResult runProcess(const std::vector<std::string>& command, std::chrono::milliseconds deadline);

}  // namespace sembrik::test
