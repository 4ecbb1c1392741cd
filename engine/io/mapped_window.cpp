#include "engine/io/mapped_window.h"

#include <algorithm>
#include <cerrno>

namespace sembrik {

int MappedWindow::moveTo(FileSystem& files, int handle, std::int64_t position, std::int64_t fileSize) {
  release();
  const std::int64_t start = position - position % static_cast<std::int64_t>(kLength);
  const auto length = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(kLength), fileSize - start));
  const std::uint8_t* address = nullptr;
  bool inMemory = false;
  if (const int error = files.map(handle, start, length, address, inMemory)) return error;
  files_ = &files;
  mapping_.address = address;
  mapping_.length = length;
  mapping_.filePosition = start;
  inMemory_ = inMemory;
  if (!watchMapping(mapping_)) {
    release();
    return ENOTSUP;
  }
  return 0;
}

void MappedWindow::release() {
  if (mapping_.address == nullptr) return;
  unwatchMapping(mapping_);
  files_->unmap(mapping_.address, mapping_.length);
  mapping_.address = nullptr;
  mapping_.length = 0;
  mapping_.failedAt.store(-1, std::memory_order_relaxed);
}

}  // namespace sembrik
