#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sembrik::cli {

// The whole program behind main: the arguments after the program name in, the exit status out.
// A progress display goes to err only when it is a terminal.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace sembrik::cli
