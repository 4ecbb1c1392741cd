#pragma once

#include <cstddef>
#include <cstdint>

namespace sembrik {

// A read-only view of a file's first bytes, mapped into memory, so that walking many small
// chunk headers costs no system call each. If another program shortens the file meanwhile,
// a copy from the vanished part fails instead of killing the process.
class MappedReader {
public:
  MappedReader(int fd, std::int64_t length);
  MappedReader(const MappedReader&) = delete;
  MappedReader& operator=(const MappedReader&) = delete;
  ~MappedReader();

  bool isMapped() const { return base_ != nullptr; }
  // True when [position, position + count) lies inside the view.
  bool covers(std::int64_t position, std::size_t count) const;
  // Copies from the view; false when the file no longer backs those bytes.
  bool copy(std::int64_t position, void* data, std::size_t count) const;

private:
  const std::uint8_t* base_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace sembrik
