#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/file_command.h"

namespace sembrik::cli {

// What the arguments ask for.
struct Invocation {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::UsageError;
  FileCommand command = nullptr;
  std::vector<std::string> files;
  bool quiet = false;  // no progress display
  std::string problem;  // for a usage error
};

// Options may stand anywhere before "--"; the first word that is not an option names the
// command, the rest are files. A lone "-" and the empty string are file names.
Invocation parseCommandLine(const std::vector<std::string>& args);

std::string_view usageText();
std::string_view helpText();

}  // namespace sembrik::cli
