#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sembrik {

// A page of a file's mapping that the system cannot read (the disk failed, or the file was cut
// short meanwhile) raises SIGBUS on the thread that touches it, wherever that is: in a copy, or in
// a walk looking at bytes it was handed. For a mapping watched here, that page is replaced by one
// of zeros, so that the touch completes, and the mapping notes where the page lies in the file.
// The reader then meets the error there with a plain read at its next call, before anything read
// since is trusted to report on the file or to change it.
struct WatchedMapping {
  const std::uint8_t* address = nullptr;
  std::size_t length = 0;
  std::int64_t filePosition = 0;  // of address
  std::atomic<std::int64_t> failedAt{-1};  // the file position of the first page that failed
  WatchedMapping* next = nullptr;
};

// Watches the mapping on this thread until unwatchMapping; false when SIGBUS cannot be caught here.
bool watchMapping(WatchedMapping& mapping);
void unwatchMapping(WatchedMapping& mapping);

}  // namespace sembrik
