#pragma once

#include <string>

namespace sembrik {

// Another process with a file open for writing, as far as this process may look.
struct OtherWriter {
  bool found = false;
  std::string program;  // empty when its name and number could not be read
  int process = 0;
};

}  // namespace sembrik
