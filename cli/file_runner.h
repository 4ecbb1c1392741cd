#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/file_command.h"

namespace sembrik::cli {

// Runs the command on each file in turn, the way the window runs one click after another:
// an I/O error is reported on err and the next file still gets its turn. Gives the worst outcome.
FileOutcome runOnFiles(FileCommand command, const std::vector<std::string>& files, std::ostream& out,
                       std::ostream& err);

}  // namespace sembrik::cli
