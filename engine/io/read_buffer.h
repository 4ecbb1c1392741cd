#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/io/file_system.h"
#include "engine/io/mapped_window.h"
#include "engine/io/read_way_trial.h"

namespace sembrik {

// Small reads of one file served from a block read ahead of them, so that a walk over many
// small chunks costs one system call per block rather than one per chunk header. A read far
// from the one before it (behind a large chunk) gets a small read of its own instead, so that
// large chunks are never read whole.
//
// Where the file system allows it, the bytes may come from a mapping of the file instead,
// copied out read by read, so that only the pages a read looks at are touched. Which way is
// faster depends on the machine (on some, the kernel copies a block slowly; on others, page
// faults are dear), so it is timed on the file's first stretches. A window whose pages are not
// all in memory is read by blocks: from disk, the kernel's read-ahead of plain reads is as good
// as it gets. A page the mapping cannot give (a read error, a file cut short meanwhile) is read
// again by a plain read, which reports it as the block way does.
class ReadBuffer {
public:
  static constexpr std::size_t kBlockSize = std::size_t{512} << 10;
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

  // A hint that a view at position comes soon: where the buffer holds it, its bytes are fetched
  // into the processor's cache meanwhile.
  void expect(std::int64_t position) const {
    if (holds(position, 1)) __builtin_prefetch(block_.get() + (position - start_));
  }

  // After a change to the file: what the buffer holds may be stale.
  void forget();
  // Gives the memory back, for a file that is closed.
  void release();

private:
  bool holds(std::int64_t position, std::size_t count) const;
  // Fills the buffer for a view the one way or the other, timing it while the trial lasts.
  int fillFor(FileSystem& files, int handle, std::int64_t position, std::size_t count);
  int fillBlock(FileSystem& files, int handle, std::int64_t position, std::size_t count);
  // tookMapping is false when the window's pages were not in memory and blocks were read instead.
  int fillMapped(FileSystem& files, int handle, std::int64_t position, std::size_t count, bool& tookMapping);
  int fill(FileSystem& files, int handle, std::int64_t position, std::size_t length);
  // An empty buffer at position, its memory taken on first use.
  void startAt(std::int64_t position);
  ReadWay wayAt(std::int64_t position) const;

  std::unique_ptr<std::uint8_t[]> block_;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  std::int64_t lastReadEnd_ = 0;
  std::optional<ReadWay> way_;  // as the file system asks, from the first read on
  ReadWayTrial trial_;
  MappedWindow window_;
  bool mappingRefused_ = false;
};

}  // namespace sembrik
