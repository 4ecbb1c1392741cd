#include "engine/avi/index_work.h"

namespace sembrik {

TIndexWork::TIndexWork(FileSystem& files) : SourceFile(files), IndexFile(files) {}

}  // namespace sembrik
