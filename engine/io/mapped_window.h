#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/io/file_system.h"
#include "engine/io/mapping_faults.h"

namespace sembrik {

// A stretch of a file mapped for reading, moved along as the reads go on: however large the
// file, a bounded part of it is mapped at a time, and a page is faulted in only where a read
// looks. Windows start at multiples of their length in the file, which lets the system map a
// large page of its cache at once; one starting anywhere else made a walk several times slower.
// A page of the window that cannot be read reads as zeros and is noted (see mapping_faults.h).
class MappedWindow {
public:
  // Large, since unmapping a window costs as much as a fair part of walking it. Its pages are
  // the system's cache, shared, not the process's own memory.
  static constexpr std::size_t kLength = std::size_t{256} << 20;

  MappedWindow() = default;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  ~MappedWindow() { release(); }

  bool holds(std::int64_t position) const {
    return mapping_.address != nullptr && position >= mapping_.filePosition &&
           position < mapping_.filePosition + static_cast<std::int64_t>(mapping_.length);
  }
  // The bytes from position to the window's end.
  std::size_t bytesFrom(std::int64_t position) const {
    return static_cast<std::size_t>(mapping_.filePosition + static_cast<std::int64_t>(mapping_.length) - position);
  }
  // Maps the window that holds position, as far as fileSize; the file system's error when it
  // cannot, or ENOTSUP when a page that cannot be read could not be caught.
  int moveTo(FileSystem& files, int handle, std::int64_t position, std::int64_t fileSize);
  std::size_t length() const { return mapping_.length; }
  // Whether the window's pages, all but a few, were in memory when it was mapped.
  bool inMemory() const { return inMemory_; }
  const std::uint8_t* at(std::int64_t position) const { return mapping_.address + (position - mapping_.filePosition); }
  // Where the first page of the window that could not be read lies in the file.
  std::optional<std::int64_t> failedAt() const {
    const std::int64_t position = mapping_.failedAt.load(std::memory_order_relaxed);
    return position >= 0 ? std::optional(position) : std::nullopt;
  }
  void release();

private:
  FileSystem* files_ = nullptr;
  WatchedMapping mapping_;
  bool inMemory_ = false;
};

}  // namespace sembrik
