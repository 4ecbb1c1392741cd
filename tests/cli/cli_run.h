#pragma once

#include <string>
#include <vector>

namespace sembrik::test {

// What one run of the built sembrik-cli printed and returned.
struct CliRun {
  std::vector<std::string> out;  // stdout, line by line
  std::vector<std::string> err;  // stderr, line by line
  int status = -1;               // the exit status; a signal that killed it counts as -signal
};

// Runs the built sembrik-cli in the current directory with the arguments after the program name.
// A last line that lacks its newline ends in " <no newline>", so that comparisons catch it.
CliRun runCli(const std::vector<std::string>& args);

}  // namespace sembrik::test
