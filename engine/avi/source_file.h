#pragma once

#include <string>

#include "engine/avi/index_work.h"
#include "engine/message_log.h"

namespace sembrik {

// How both operations begin: a path must be given, and it must open as a regular file for
// reading and writing. Otherwise it logs why and returns false, having changed nothing.
bool OpenSourceFile(TIndexWork& work, const std::string& path, MessageLog& log);

// The same for a look that changes nothing: the file opens read-only.
bool OpenSourceFileForReading(TIndexWork& work, const std::string& path, MessageLog& log);

}  // namespace sembrik
