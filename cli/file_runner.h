#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/file_command.h"
#include "cli/terminal_progress.h"

namespace sembrik::cli {

// Runs the command on each file in turn, the way the window runs one click after another:
// an I/O error is reported on err and the next file still gets its turn. Gives the worst outcome.
// A progress display, if given, follows each file.
FileOutcome runOnFiles(FileCommand command, const std::vector<std::string>& files, std::ostream& out,
                       std::ostream& err, TerminalProgress* progress);

}  // namespace sembrik::cli
