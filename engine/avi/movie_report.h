#pragma once

#include <string>

#include "engine/avi/index_work.h"
#include "engine/check_report.h"

namespace sembrik {

// Opens the file read-only and walks it as a rebuild would, reading no more of it.
MovieReport InspectMovie(TIndexWork& work, const std::string& path);

}  // namespace sembrik
