#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/file_system.h"

namespace sembrik {

// A stretch of a file mapped for reading, moved along as the reads go on: however large the
// file, a bounded part of it is mapped at a time, and a page is faulted in only where a read
// looks. Windows start at multiples of their length in the file, which lets the system map a
// large page of its cache at once; one starting anywhere else made a walk several times slower.
class MappedWindow {
public:
  static constexpr std::size_t kLength = std::size_t{64} << 20;

  MappedWindow() = default;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  ~MappedWindow() { release(); }

  bool holds(std::int64_t position) const {
    return address_ != nullptr && position >= start_ && position < start_ + static_cast<std::int64_t>(length_);
  }
  // The bytes from position to the window's end.
  std::size_t bytesFrom(std::int64_t position) const {
    return static_cast<std::size_t>(start_ + static_cast<std::int64_t>(length_) - position);
  }
  // Maps the window that holds position, as far as fileSize; the file system's error when it
  // cannot.
  int moveTo(FileSystem& files, int handle, std::int64_t position, std::int64_t fileSize);
  std::size_t length() const { return length_; }
  // Whether every page of the window was in memory when it was mapped.
  bool inMemory() const { return inMemory_; }
  const std::uint8_t* at(std::int64_t position) const { return address_ + (position - start_); }
  void release();

private:
  FileSystem* files_ = nullptr;
  const std::uint8_t* address_ = nullptr;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  bool inMemory_ = false;
};

}  // namespace sembrik
