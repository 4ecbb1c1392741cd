#include "cli/file_command.h"
#include "cli/prefixed_log.h"
#include "engine/index_engine.h"

namespace sembrik::cli {
namespace {

using EngineOperation = void (*)(TIndexWork&, const std::string&, MessageLog&);

// The operations that report through the log: the file is done when its last line says so.
FileOutcome runLogged(EngineOperation operation, TIndexWork& work, const std::string& file, std::ostream& out) {
  PrefixedLog log(file, out);
  operation(work, file, log);
  return log.endedDone() ? FileOutcome::Done : FileOutcome::Stopped;
}

}  // namespace

FileOutcome rebuildFile(TIndexWork& work, const std::string& file, std::ostream& out) {
  return runLogged(RebuildIndex, work, file, out);
}

FileOutcome stripFile(TIndexWork& work, const std::string& file, std::ostream& out) {
  return runLogged(StripIndex, work, file, out);
}

}  // namespace sembrik::cli
