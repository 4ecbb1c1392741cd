#include "tests/support/operation_run.h"

#include "tests/support/recording_log.h"

namespace sembrik::test {

void runOperation(Operation operation, TIndexWork& work, const std::string& path, MessageLog& log) {
  if (operation == Operation::Rebuild) {
    RebuildIndex(work, path, log);
  } else {
    StripIndex(work, path, log);
  }
}

Outcome runIn(const ScratchDir& dir, Operation operation, const std::string& path, FileSystem& files) {
  TIndexWork work(files);
  RecordingLog log;
  Outcome outcome;
  try {
    runOperation(operation, work, path, log);
  } catch (const IoError& error) {
    outcome.errorCode = error.code();
  }
  outcome.log = log.lines;
  outcome.file = readFile(path);
  outcome.folder = dir.names();
  return outcome;
}

Outcome runOn(Operation operation, const Bytes& input, FileSystem& files) {
  ScratchDir dir;
  return runIn(dir, operation, dir.write("movie.avi", input), files);
}

}  // namespace sembrik::test
