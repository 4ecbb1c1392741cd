#pragma once

#include <optional>
#include <string>

#include "engine/avi/index_work.h"
#include "engine/message_log.h"

namespace sembrik {

// How both operations begin: a path must be given, and it must open as a regular file for
// reading and writing. Otherwise it logs why and returns false, having changed nothing.
bool OpenSourceFile(TIndexWork& work, const std::string& path, MessageLog& log);

// Why a file did not open, and the log's line for it.
struct OpenRefusal {
  enum class Reason { NoFileSelected, FileNotFound, NotOpened };  // NotOpened: not a regular file, or the system said no
  Reason reason = Reason::NotOpened;
  std::string line;
};

// The same for a look that changes nothing: the file opens read-only. Logs nothing.
std::optional<OpenRefusal> OpenSourceFileForReading(TIndexWork& work, const std::string& path);

// Finds the movie list of SourceFile and keeps its place in MoviBase and MoviSize; false, with
// both left as they were, on a size field that cannot be walked.
bool LocateMovieList(TIndexWork& work);

}  // namespace sembrik
