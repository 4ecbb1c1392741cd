#pragma once

#include <string>

#include "engine/avi/index_work.h"
#include "engine/message_log.h"

namespace sembrik {

// Cuts the file at the declared end of its movie list, removing the index behind it.
void StripIndex(TIndexWork& work, const std::string& path, MessageLog& log);

}  // namespace sembrik
