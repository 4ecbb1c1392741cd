#pragma once

#include <string>
#include <vector>

namespace sembrik::test {

// What a finished program left behind.
struct ProcessResult {
  int exitCode = -1;  // 127 when the program could not be started
  std::string out;
  std::string err;
};

// Runs a program found on PATH (or by its path) with the arguments, no shell in between,
// and collects both of its output streams.
ProcessResult runProcess(const std::vector<std::string>& command);

}  // namespace sembrik::test
