#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/file_system.h"

namespace sembrik {

// A few MiB of a file mapped for reading, moved along as the reads go on: however large the
// file, little of it is mapped at a time, and a page is faulted in only where a read looks.
class MappedWindow {
public:
  static constexpr std::size_t kLength = std::size_t{4} << 20;

  MappedWindow() = default;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  ~MappedWindow() { release(); }

  bool holds(std::int64_t position, std::size_t count) const {
    return address_ != nullptr && position >= start_ &&
           position + static_cast<std::int64_t>(count) <= start_ + static_cast<std::int64_t>(length_);
  }
  // Maps the file from the page that holds position on, as far as fileSize or kLength; the
  // file system's error when it cannot.
  int moveTo(FileSystem& files, int handle, std::int64_t position, std::int64_t fileSize);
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
