#pragma once

#include <string>

#include "engine/avi/index_work.h"
#include "engine/message_log.h"

namespace sembrik {

inline constexpr const char* kTemporaryIndexName = "$TEMP.IDX";

// Cuts the file before its first incomplete movie chunk and writes a new idx1 behind the movie list.
void RebuildIndex(TIndexWork& work, const std::string& path, MessageLog& log);

}  // namespace sembrik
