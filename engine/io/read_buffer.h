#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/io/file_system.h"

namespace sembrik {

// Small reads of one file served from a block read ahead of them, so that a walk over many
// small chunks costs one system call per block rather than one per chunk header. A read far
// from the one before it (behind a large chunk) gets a small read of its own instead, so that
// large chunks are never read whole. Plain positioned reads: no mapping, no signal to catch
// when another program shortens the file.
class ReadBuffer {
public:
  static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
  // Enough for a chunk header and every first data byte a key-frame rule may look at.
  static constexpr std::size_t kSmallRead = std::size_t{8} << 10;
  // Below this distance from the previous read, a whole block costs less than a call per chunk.
  static constexpr std::int64_t kNearDistance = std::int64_t{16} << 10;

  // As FileSystem::read; reads larger than kSmallRead bypass the buffer unless it holds them.
  int read(FileSystem& files, int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done);
  // The bytes [position, position + count) where the buffer holds them, fewer at the end of the
  // file; count at most kBlockSize. Saves a copy per chunk header; valid until the next call.
  int view(FileSystem& files, int handle, std::int64_t position, std::size_t count,
           std::span<const std::uint8_t>& bytes);

  // After a change to the file: what the buffer holds may be stale.
  void forget() { length_ = 0; }
  // Gives the memory back, for a file that is closed.
  void release();

private:
  bool holds(std::int64_t position, std::size_t count) const;
  int fill(FileSystem& files, int handle, std::int64_t position, std::size_t length);

  std::unique_ptr<std::uint8_t[]> block_;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  std::int64_t lastReadEnd_ = 0;
};

}  // namespace sembrik
