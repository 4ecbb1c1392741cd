#include "cli/file_runner.h"

#include <algorithm>
#include <memory>

#include "engine/index_engine.h"

namespace sembrik::cli {

FileOutcome runOnFiles(FileCommand command, const std::vector<std::string>& files, std::ostream& out,
                       std::ostream& err, TerminalProgress* progress) {
  // One working state for the whole run, as the window keeps one; its copy buffer is too big for the stack.
  const auto work = std::make_unique<TIndexWork>();
  work->Progress = progress;
  FileOutcome worst = FileOutcome::Done;
  for (const std::string& file : files) {
    if (progress != nullptr) progress->startFile(file);
    FileOutcome outcome;
    try {
      outcome = command(*work, file, out);
    } catch (const FileInUse& refusal) {
      // An answer, not a failure: the file is left as it was, like any other refusal.
      if (progress != nullptr) progress->wipe();
      out << file << ':' << refusal.line() << std::endl;
      outcome = FileOutcome::Stopped;
    } catch (const IoError& error) {
      if (progress != nullptr) progress->wipe();
      err << file << ": I/O error " << error.code() << ": " << errorBoxText(error.code()) << std::endl;
      outcome = FileOutcome::IoError;
    }
    if (progress != nullptr) progress->wipe();
    worst = std::max(worst, outcome);
  }
  return worst;
}

}  // namespace sembrik::cli
