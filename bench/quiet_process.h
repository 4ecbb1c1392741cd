#pragma once

#include <string>
#include <vector>

namespace sembrik::bench {

// Runs a program in the folder with its output thrown away; gives its exit status, or -1 when it
// could not be started or did not exit normally.
int runQuietly(const std::vector<std::string>& command, const std::string& folder);

}  // namespace sembrik::bench
