#include "cli/file_command.h"
#include "cli/prefixed_log.h"
#include "engine/index_engine.h"

namespace sembrik::cli {

FileOutcome rebuildFile(TIndexWork& work, const std::string& file, std::ostream& out) {
  PrefixedLog log(file, out);
  RebuildIndex(work, file, log);
  return log.endedDone() ? FileOutcome::Done : FileOutcome::Stopped;
}

}  // namespace sembrik::cli
