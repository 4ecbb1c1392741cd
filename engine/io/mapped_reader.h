#pragma once

#include <cstddef>
#include <cstdint>

namespace sembrik {

// A read-only window of a file mapped into memory, so that walking many small chunk headers
// costs no system call each. The window slides along with the reads, so the pages it holds
// stay few whatever the file's size. If another program shortens the file meanwhile, a copy
// from the vanished part fails instead of killing the process.
class MappedReader {
public:
  static constexpr std::size_t kWindowSize = std::size_t{8} << 20;

  MappedReader(int fd, std::int64_t fileLength);
  MappedReader(const MappedReader&) = delete;
  MappedReader& operator=(const MappedReader&) = delete;
  ~MappedReader();

  // Copies count bytes at position into data. False when they are not all inside the file's
  // length as it was at the start, when mapping fails, or when the file no longer backs them:
  // the caller then reads them the ordinary way.
  bool copy(std::int64_t position, void* data, std::size_t count);

private:
  bool slideTo(std::int64_t position, std::size_t count);
  void unmap();

  int fd_;
  std::int64_t fileLength_;
  const std::uint8_t* window_ = nullptr;
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
};

}  // namespace sembrik
