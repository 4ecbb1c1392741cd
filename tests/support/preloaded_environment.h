#pragma once

#include <string>
#include <vector>

namespace sembrik::test {

// The environment of this process, with the library preloaded into the programs started with it.
std::vector<std::string> environmentPreloading(const std::string& library);

}  // namespace sembrik::test
