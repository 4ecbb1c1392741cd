#include "engine/io/mapped_window.h"

#include <algorithm>

namespace sembrik {

int MappedWindow::moveTo(FileSystem& files, int handle, std::int64_t position, std::int64_t fileSize) {
  release();
  const std::int64_t start = position - position % static_cast<std::int64_t>(kLength);
  const auto length = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(kLength), fileSize - start));
  const std::uint8_t* address = nullptr;
  bool inMemory = false;
  if (const int error = files.map(handle, start, length, address, inMemory)) return error;
  files_ = &files;
  address_ = address;
  start_ = start;
  length_ = length;
  inMemory_ = inMemory;
  return 0;
}

void MappedWindow::release() {
  if (address_ != nullptr) files_->unmap(address_, length_);
  address_ = nullptr;
  length_ = 0;
}

}  // namespace sembrik
