#pragma once

#include <string>

#include "engine/avi/index_work.h"
#include "engine/avi/message_log.h"

namespace sembrik {

// How both operations begin: a path must be given, and the file must open for reading and
// writing. Otherwise it logs why and returns false, having changed nothing.
bool OpenSourceFile(TIndexWork& work, const std::string& path, MessageLog& log);

}  // namespace sembrik
