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
// Where the file system allows it, the bytes may come from a mapping of the file instead, handed
// over where they lie, so that only the pages a walk looks at are touched and nothing is copied.
// Which way is faster depends on the machine (on some, the kernel copies a block slowly; on
// others, page faults are dear), so it is timed on the file's first stretches, and checked again
// now and then while the file is read (see read_way_trial.h). A window whose
// pages are not all in memory is read by blocks: from disk, the kernel's read-ahead of plain
// reads is as good as it gets. A page the mapping cannot give (a read error, a file cut short
// meanwhile) is read again by a plain read, which reports it as the block way does: at once
// within a copy, else at the next call.
class ReadBuffer {
public:
  static constexpr std::size_t kBlockSize = std::size_t{512} << 10;
  // Enough for a chunk header and every first data byte a key-frame rule may look at.
  static constexpr std::size_t kSmallRead = std::size_t{8} << 10;
  // Below this distance from the previous read, a whole block costs less than a call per chunk.
  static constexpr std::int64_t kNearDistance = std::int64_t{16} << 10;
  static constexpr std::int64_t kPageSize = kSmallestPageSize;

  // As FileSystem::read; reads larger than kSmallRead bypass the buffer unless it holds them.
  int read(FileSystem& files, int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done);
  // The bytes [position, position + count) where the buffer or the mapping holds them, fewer at
  // the end of the file; count at most kBlockSize. Saves a copy per chunk header; valid until
  // the next call.
  int view(FileSystem& files, int handle, std::int64_t position, std::size_t count,
           std::span<const std::uint8_t>& bytes) {
    // A mapped walk's views mostly land where the last one went, in the same window and the
    // same stretch of the trial: handed over at once, nothing to decide.
    if (position >= directFrom_ && position + static_cast<std::int64_t>(count) <= directTo_ && count <= kBlockSize &&
        !window_.failedAt()) {
      bytes = {window_.at(position), count};
      touchPages(bytes);
      if (!window_.failedAt()) {
        lastReadEnd_ = position + static_cast<std::int64_t>(count);
        return 0;
      }
      // A page that cannot be given: the bytes are read again by blocks, which report it as
      // they report any read.
      refuseMapping();
    }
    return viewAnyWay(files, handle, position, count, bytes);
  }

  // A hint that a view at position comes soon: where the buffer or the mapping holds it, its
  // bytes are fetched into the processor's cache meanwhile.
  void expect(std::int64_t position) const {
    if (holds(position, 1)) {
      __builtin_prefetch(block_ + (position - start_));
    } else if (window_.holds(position)) {
      __builtin_prefetch(window_.at(position));
    }
  }

  // The error a page of the mapping met since the last call, as a plain read of it reports it
  // (EIO when that read succeeds); 0 when none did. Asked before the file is changed or closed,
  // so that nothing read from a failed page is acted on.
  int settle(FileSystem& files, int handle);
  // After a change to the file: what the buffer holds may be stale.
  void forget();
  // For a file that is closed: forgets it and how it was read. The block stays for the next file
  // the slot opens: a window opens its files again and again, and half a megabyte of fresh pages
  // each time costs more than reading a small file.
  void release();

private:
  // Looks at a byte of each page of bytes, so that a page the mapping cannot give is found here,
  // where the bytes can still be read another way, rather than by whoever they are handed to.
  static void touchPages(std::span<const std::uint8_t> bytes) {
    constexpr auto kSmallestPage = static_cast<std::uintptr_t>(kPageSize);
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data());
    for (std::uintptr_t page = first; page < first + bytes.size(); page = (page | (kSmallestPage - 1)) + 1) {
      static_cast<void>(*reinterpret_cast<const volatile std::uint8_t*>(page));
    }
  }
  int viewAnyWay(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                 std::span<const std::uint8_t>& bytes);
  // Where views go straight to the mapping, and the end of that: none.
  void closeDirectViews() {
    directFrom_ = 0;
    directTo_ = -1;
  }
  void releaseWindow() {
    closeDirectViews();
    window_.release();
  }
  bool holds(std::int64_t position, std::size_t count) const;
  // Whether a read at position goes on from the last one: at most kNearDistance back, and less
  // than ahead in front.
  bool goesOnFromLastRead(std::int64_t position, std::int64_t ahead) const {
    return position > lastReadEnd_ - kNearDistance && position < lastReadEnd_ + ahead;
  }
  ReadWay wayAt(std::int64_t position) const;
  bool trialRuns() const;
  // Points bytes into the mapping when the way at position is the mapping and its window, in
  // memory, holds all of them; leaves them empty otherwise.
  int viewMapped(FileSystem& files, int handle, std::int64_t position, std::size_t count,
                 std::span<const std::uint8_t>& bytes);
  int fillBlock(FileSystem& files, int handle, std::int64_t position, std::size_t count);
  int fill(FileSystem& files, int handle, std::int64_t position, std::size_t length);
  // An empty buffer at position, its memory taken on first use.
  void startAt(std::int64_t position);
  // From now on the file is read by blocks only.
  void refuseMapping();

  // The block's memory, and where the block starts in it: a little way into a page. Some
  // processors take several times as long to copy a page's start to a page's first bytes, which
  // is where reads that start on a page would otherwise land.
  static constexpr std::size_t kBlockLead = 256;
  std::unique_ptr<std::uint8_t[]> memory_;
  std::uint8_t* block_ = nullptr;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  std::int64_t lastReadEnd_ = 0;
  std::optional<ReadWay> way_;  // as the file system asks, from the first read on
  ReadWayTrial trial_;
  MappedWindow window_;
  bool mappingRefused_ = false;
  // The stretch of the file whose views the mapping gives without a further look: inside the
  // window, in memory, and as far as the trial need not be told of them.
  std::int64_t directFrom_ = 0;
  std::int64_t directTo_ = -1;
};

}  // namespace sembrik
