#include "engine/avi/index_work.h"

namespace sembrik {

TIndexWork::TIndexWork(FileSystem& files) : Files(files), SourceFile(files), IndexFile(files) {}

}  // namespace sembrik
