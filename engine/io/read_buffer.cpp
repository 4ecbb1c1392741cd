#include "engine/io/read_buffer.h"

#include <algorithm>
#include <cstring>

namespace sembrik {

void ReadBuffer::release() {
  block_.reset();
  length_ = 0;
  lastReadEnd_ = 0;
}

int ReadBuffer::fill(FileSystem& files, int handle, std::int64_t position, std::size_t length) {
  if (!block_) block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  length_ = 0;
  std::size_t got = 0;
  if (const int error = files.read(handle, position, block_.get(), length, got)) return error;
  start_ = position;
  length_ = got;
  return 0;
}

int ReadBuffer::read(FileSystem& files, int handle, std::int64_t position, void* data, std::size_t count,
                     std::size_t& done) {
  done = 0;
  const auto end = position + static_cast<std::int64_t>(count);
  const bool held = length_ > 0 && position >= start_ && end <= start_ + static_cast<std::int64_t>(length_);
  if (!held) {
    if (count > kSmallRead) {
      const int error = files.read(handle, position, data, count, done);
      lastReadEnd_ = position + static_cast<std::int64_t>(done);
      return error;
    }
    const std::int64_t distance = position - lastReadEnd_;
    const bool near = distance > -kNearDistance && distance < kNearDistance;
    if (const int error = fill(files, handle, position, near ? kBlockSize : kSmallRead)) return error;
  }
  const auto offset = static_cast<std::size_t>(position - start_);
  done = std::min(count, length_ - std::min(offset, length_));
  std::memcpy(data, block_.get() + offset, done);
  lastReadEnd_ = end;
  return 0;
}

}  // namespace sembrik
