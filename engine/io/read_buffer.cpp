#include "engine/io/read_buffer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace sembrik {
namespace {

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void ReadBuffer::forget() {
  length_ = 0;
  releaseWindow();
}

void ReadBuffer::release() {
  length_ = 0;
  lastReadEnd_ = 0;
  way_.reset();
  trial_ = {};
  releaseWindow();
  mappingRefused_ = false;
}

void ReadBuffer::refuseMapping() {
  releaseWindow();
  mappingRefused_ = true;
}

int ReadBuffer::settle(FileSystem& files, int handle) {
  const std::optional<std::int64_t> failed = window_.failedAt();
  if (!failed) return 0;
  refuseMapping();
  startAt(*failed);
  std::size_t got = 0;
  const int error = files.read(handle, *failed, block_, kSmallRead, got);
  // A page that reads now was cut off or failed only for a moment: what was taken from it is
  // wrong all the same.
  return error != 0 ? error : EIO;
}

void ReadBuffer::startAt(std::int64_t position) {
  if (!memory_) {
    constexpr auto kPage = static_cast<std::uintptr_t>(kPageSize);
    memory_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize + kPageSize);
    const auto address = reinterpret_cast<std::uintptr_t>(memory_.get());
    block_ = memory_.get() + (kBlockLead - address % kPage + kPage) % kPage;
  }
  start_ = position;
  length_ = 0;
}

int ReadBuffer::fill(FileSystem& files, int handle, std::int64_t position, std::size_t length) {
  startAt(position);
  std::size_t got = 0;
  if (const int error = files.read(handle, position, block_, length, got)) return error;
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
  return trial_.wayAt(position);
}

bool ReadBuffer::trialRuns() const { return *way_ == ReadWay::Fastest && !mappingRefused_; }

int ReadBuffer::fillBlock(FileSystem& files, int handle, std::int64_t position, std::size_t count) {
  const bool near = goesOnFromLastRead(position, kNearDistance);
  // A block starts on a page: the fields a little in front of the one read (a list's header,
  // the file's first bytes) are then in it too, rather than a block of their own.
  const bool aligned = near && count <= kBlockSize - static_cast<std::size_t>(kPageSize);
  const std::int64_t start = aligned ? position - position % kPageSize : position;
  const auto needed = static_cast<std::size_t>(position - start) + count;
  std::size_t length = std::max(needed, near ? kBlockSize : kSmallRead);
  // A block stops where its stretch does when the next goes the other way, so that it reads
  // nothing the next stretch should time the other way.
  if (trialRuns() && trial_.wayAt(ReadWayTrial::stretchEnd(position)) != ReadWay::Blocks) {
    const auto inStretch = static_cast<std::size_t>(ReadWayTrial::stretchEnd(position) - start);
    length = std::max(needed, std::min(length, inStretch));
  }
  return fill(files, handle, start, length);
}

int ReadBuffer::viewMapped(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                           std::span<const std::uint8_t>& bytes) {
  if (!window_.holds(position)) {
    // A look elsewhere (back behind the last read, or further ahead than a window: a field of
    // the headers, the file's tail) is read by blocks. Mapping a window for a few bytes, and
    // finding whether its pages are in memory, costs more than reading them, and would give up
    // the window the walk goes on in.
    if (!goesOnFromLastRead(position, static_cast<std::int64_t>(MappedWindow::kLength))) return 0;
    std::int64_t fileSize = 0;
    if (const int error = files.size(handle, fileSize)) return error;
    if (position >= fileSize) return 0;
    const double started = secondsNow();
    closeDirectViews();
    if (window_.moveTo(files, handle, position, fileSize) != 0) {
      refuseMapping();
      return 0;
    }
    if (trialRuns()) trial_.recordWindow(secondsNow() - started, static_cast<std::int64_t>(window_.length()));
  }
  if (*way_ == ReadWay::Fastest && !window_.inMemory()) return 0;
  // Bytes across the window's end, or past the file's end as it was mapped, are read by blocks.
  if (window_.bytesFrom(position) < count) return 0;
  bytes = {window_.at(position), count};
  touchPages(bytes);
  if (window_.failedAt()) {
    refuseMapping();
    bytes = {};
    return 0;
  }
  const std::int64_t windowEnd = position + static_cast<std::int64_t>(window_.bytesFrom(position));
  directFrom_ = windowEnd - static_cast<std::int64_t>(window_.length());
  directTo_ = windowEnd;
  if (trialRuns()) {
    directFrom_ = std::max(directFrom_, ReadWayTrial::stretchStart(position));
    directTo_ = std::min(directTo_, trial_.untoldUntil(position));
  }
  return 0;
}

int ReadBuffer::viewAnyWay(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                           std::span<const std::uint8_t>& bytes) {
  bytes = {};
  if (const int error = settle(files, handle)) return error;
  count = std::min(count, kBlockSize);
  if (!way_) way_ = files.readWay();
  const bool timed = trialRuns();
  if (timed && trial_.leavesStretch(position)) trial_.reach(position, secondsNow());
  if (!holds(position, count)) {
    if (wayAt(position) == ReadWay::Mapped) {
      if (const int error = viewMapped(files, handle, position, count, bytes)) return error;
      if (!bytes.empty()) {
        lastReadEnd_ = position + static_cast<std::int64_t>(count);
        return 0;
      }
      if (timed) trial_.wentAnotherWay();
    }
    if (const int error = fillBlock(files, handle, position, count)) return error;
  }
  const auto offset = static_cast<std::size_t>(position - start_);
  bytes = {block_ + offset, std::min(count, length_ - std::min(offset, length_))};
  lastReadEnd_ = position + static_cast<std::int64_t>(count);
  return 0;
}

int ReadBuffer::read(FileSystem& files, int handle, std::int64_t position, void* data, std::size_t count,
                     std::size_t& done) {
  done = 0;
  const bool large = count > kSmallRead && !holds(position, count);
  if (!large) {
    std::span<const std::uint8_t> bytes;
    if (const int error = view(files, handle, position, count, bytes)) return error;
    std::memcpy(data, bytes.data(), bytes.size());
    done = bytes.size();
    if (!window_.failedAt()) return 0;
    // The copy met a page of the mapping that could not be read: a plain read reports it.
    refuseMapping();
    done = 0;
  } else if (const int error = settle(files, handle)) {
    return error;
  }
  const int error = files.read(handle, position, data, count, done);
  lastReadEnd_ = position + static_cast<std::int64_t>(done);
  return error;
}

}  // namespace sembrik
