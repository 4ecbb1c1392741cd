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

bool ReadBuffer::holds(std::int64_t position, std::size_t count) const {
  return length_ > 0 && position >= start_ &&
         position + static_cast<std::int64_t>(count) <= start_ + static_cast<std::int64_t>(length_);
}

int ReadBuffer::view(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                     std::span<const std::uint8_t>& bytes) {
  bytes = {};
  count = std::min(count, kBlockSize);
  if (!holds(position, count)) {
    const std::int64_t distance = position - lastReadEnd_;
    const bool near = distance > -kNearDistance && distance < kNearDistance;
    const std::size_t length = std::max(count, near ? kBlockSize : kSmallRead);
    if (const int error = fill(files, handle, position, length)) return error;
  }
  const auto offset = static_cast<std::size_t>(position - start_);
  bytes = {block_.get() + offset, std::min(count, length_ - std::min(offset, length_))};
  lastReadEnd_ = position + static_cast<std::int64_t>(count);
  return 0;
}

int ReadBuffer::read(FileSystem& files, int handle, std::int64_t position, void* data, std::size_t count,
                     std::size_t& done) {
  done = 0;
  if (count > kSmallRead && !holds(position, count)) {
    const int error = files.read(handle, position, data, count, done);
    lastReadEnd_ = position + static_cast<std::int64_t>(done);
    return error;
  }
  std::span<const std::uint8_t> bytes;
  if (const int error = view(files, handle, position, count, bytes)) return error;
  std::memcpy(data, bytes.data(), bytes.size());
  done = bytes.size();
  return 0;
}

}  // namespace sembrik
