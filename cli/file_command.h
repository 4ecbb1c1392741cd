#pragma once

#include <ostream>
#include <string>

#include "engine/index_engine.h"

namespace sembrik::cli {

// How one file ended. The order matters: the run's exit status is the worst of them.
enum class FileOutcome { Done, Stopped, IoError };

// One subcommand's work on one file: its lines go to out, each prefixed with the file
// argument as given. An IoError leaves it for the runner to report.
using FileCommand = FileOutcome (*)(TIndexWork& work, const std::string& file, std::ostream& out);

FileOutcome rebuildFile(TIndexWork& work, const std::string& file, std::ostream& out);
FileOutcome stripFile(TIndexWork& work, const std::string& file, std::ostream& out);
FileOutcome checkFile(TIndexWork& work, const std::string& file, std::ostream& out);

}  // namespace sembrik::cli
