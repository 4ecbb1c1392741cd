#include "tests/support/preloaded_environment.h"

extern char** environ;

namespace sembrik::test {

std::vector<std::string> environmentPreloading(const std::string& library) {
  std::vector<std::string> variables;
  std::string preload = library;
  // A sanitized program insists on its runtime coming first; here it comes second on purpose.
  std::string sanitizer = "verify_asan_link_order=0";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (text.starts_with("LD_PRELOAD=")) {
      preload += ":" + text.substr(11);
    } else if (text.starts_with("ASAN_OPTIONS=")) {
      sanitizer = text.substr(13) + ":" + sanitizer;
    } else {
      variables.push_back(text);
    }
  }
  variables.push_back("LD_PRELOAD=" + preload);
  variables.push_back("ASAN_OPTIONS=" + sanitizer);
  return variables;
}

}  // namespace sembrik::test
