#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/avi/walk/unwritten_space.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// The chunk ids of the file's own streams: two digits naming a stream of the header list (any
// stream when the list names none) and a suffix for frames, audio, text or palette changes.
class StreamChunkIds {
public:
  explicit StreamChunkIds(std::size_t streamCount) : streamCount_(streamCount) {}
  bool names(const std::uint8_t* id) const;

private:
  std::size_t streamCount_;
};

// How many consecutive headers make a chain: enough that a chance match inside compressed data
// is not taken for the movie's chunks.
inline constexpr int kChainLength = 3;

struct Resumption {
  std::int64_t position = -1;        // of the chain's first chunk; -1 when none was found
  std::int64_t writtenFrom = -1;     // the first written data behind the gap; -1 when none
  std::int64_t writtenTo = -1;       // behind the last written data searched
};

// Searches behind unwritten space that begins at gapStart, up to bound, for written data and, in
// it, for the first chain of chunk headers of the file's streams that lies on the walk's even
// offsets (the parity of moviBase): each chunk whole in front of the bound, and the chain
// kChainLength headers long or ending at the bound or at unwritten space. When boundIsFileEnd, a
// single header whose chunk runs past the end of the file also counts. No chain reaches behind the
// bound, so a search up to where a rebuild ends the movie list finds there what it found before.
Resumption findResumption(FileSlot& file, UnwrittenSpace& space, const StreamChunkIds& ids, std::int64_t gapStart,
                          std::int64_t bound, std::int64_t moviBase, bool boundIsFileEnd);

}  // namespace sembrik
