#include "engine/io/read_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/io/mapped_copy.h"

namespace sembrik {

void ReadBuffer::forget() {
  length_ = 0;
  window_.release();
}

void ReadBuffer::release() {
  block_.reset();
  length_ = 0;
  lastReadEnd_ = 0;
  way_.reset();
  trial_ = {};
  window_.release();
  mappingRefused_ = false;
}

void ReadBuffer::startAt(std::int64_t position) {
  if (!block_) block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  start_ = position;
  length_ = 0;
}

int ReadBuffer::fill(FileSystem& files, int handle, std::int64_t position, std::size_t length) {
  startAt(position);
  std::size_t got = 0;
  if (const int error = files.read(handle, position, block_.get(), length, got)) return error;
  length_ = got;
  return 0;
}

bool ReadBuffer::holds(std::int64_t position, std::size_t count) const {
  return length_ > 0 && position >= start_ &&
         position + static_cast<std::int64_t>(count) <= start_ + static_cast<std::int64_t>(length_);
}

ReadWay ReadBuffer::wayAt(std::int64_t position) const {
  if (mappingRefused_ || *way_ == ReadWay::Blocks) return ReadWay::Blocks;
  if (*way_ == ReadWay::Mapped) return ReadWay::Mapped;
  return trial_.decision().value_or(ReadWayTrial::wayAt(position));
}

int ReadBuffer::fillBlock(FileSystem& files, int handle, std::int64_t position, std::size_t count) {
  const std::int64_t distance = position - lastReadEnd_;
  const bool near = distance > -kNearDistance && distance < kNearDistance;
  std::size_t length = std::max(count, near ? kBlockSize : kSmallRead);
  // While the ways are timed, a block stops where its stretch does, so that it reads nothing
  // the next stretch should time the other way.
  if (*way_ == ReadWay::Fastest && !trial_.decision()) {
    const auto inStretch = static_cast<std::size_t>(ReadWayTrial::stretchEnd(position) - position);
    length = std::max(count, std::min(length, inStretch));
  }
  return fill(files, handle, position, length);
}

int ReadBuffer::fillMapped(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                           bool& tookMapping) {
  tookMapping = false;
  startAt(position);
  std::size_t copied = 0;
  // A read across a window's end is copied from the two windows in turn.
  while (copied < count) {
    const std::int64_t at = position + static_cast<std::int64_t>(copied);
    if (!window_.holds(at)) {
      std::int64_t fileSize = 0;
      if (const int error = files.size(handle, fileSize)) return error;
      if (at >= fileSize) break;
      const auto started = std::chrono::steady_clock::now();
      if (window_.moveTo(files, handle, at, fileSize) != 0) {
        mappingRefused_ = true;
        return fillBlock(files, handle, position, count);
      }
      if (*way_ == ReadWay::Fastest && !trial_.decision()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        trial_.recordWindow(took.count(), static_cast<std::int64_t>(window_.length()));
      }
    }
    if (*way_ == ReadWay::Fastest && !window_.inMemory()) return fillBlock(files, handle, position, count);
    const std::size_t part = std::min(count - copied, window_.bytesFrom(at));
    if (!copyFromMapping(block_.get() + copied, window_.at(at), part)) {
      window_.release();
      return fill(files, handle, position, count);
    }
    copied += part;
  }
  tookMapping = true;
  length_ = copied;
  return 0;
}

int ReadBuffer::fillFor(FileSystem& files, int handle, std::int64_t position, std::size_t count) {
  if (!way_) way_ = files.readWay();
  const ReadWay way = wayAt(position);
  const bool timed = *way_ == ReadWay::Fastest && !mappingRefused_ && !trial_.decision();
  const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  bool tookItsWay = true;
  const int error = way == ReadWay::Mapped ? fillMapped(files, handle, position, count, tookItsWay)
                                           : fillBlock(files, handle, position, count);
  if (timed && error == 0) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    trial_.record(position, took.count(), tookItsWay);
  }
  return error;
}

int ReadBuffer::view(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                     std::span<const std::uint8_t>& bytes) {
  bytes = {};
  count = std::min(count, kBlockSize);
  if (!holds(position, count)) {
    if (const int error = fillFor(files, handle, position, count)) return error;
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
