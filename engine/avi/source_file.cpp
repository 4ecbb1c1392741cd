#include "engine/avi/source_file.h"

namespace sembrik {

bool OpenSourceFile(TIndexWork& work, const std::string& path, MessageLog& log) {
  if (path.empty()) {
    log.insertFirstLine(messages::kNoFileSelected);
    return false;
  }
  work.SourceFile.bind(path);
  // Every reason the open fails (missing, read-only, in use, bad path) gets the same line.
  work.Transferred = work.SourceFile.openExisting();
  if (work.Transferred != 0) {
    log.insertFirstLine(messages::kFileNotFound);
    return false;
  }
  return true;
}

}  // namespace sembrik
