#pragma once

// An AVI file read the way players read it, independently of the engine, so the tests judge
// the engine's output by the file's own structure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/avi_bytes.h"

namespace sembrik::test {

struct MovieChunk {
  std::string id;
  std::int64_t offset = 0;  // of its header, from the movie list's type "movi"
  std::int32_t size = 0;
  // Behind its data and pad byte.
  std::int64_t end() const { return offset + 8 + size + (size & 1); }
};

struct IndexRecord {
  std::string id;
  std::uint32_t flags = 0;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  bool operator==(const IndexRecord&) const = default;
};

struct MovieLayout {
  std::int64_t moviBase = 0;      // absolute offset of the list type "movi"
  std::int32_t declaredSize = 0;  // the movie list's size field
  std::vector<MovieChunk> chunks;  // every complete chunk up to the declared end or the data's end
};

// Walks the RIFF form's top-level chunks to the movie list and lists its chunks. Throws when
// there is no movie list.
MovieLayout readMovieLayout(const Bytes& file);

// The counts of the header list: avih's total frames and each strh's type, sample size and length.
struct HeaderCountsRead {
  struct Stream {
    std::string type;
    std::uint32_t sampleSize = 0;
    std::uint32_t length = 0;
  };
  std::uint32_t totalFrames = 0;
  std::vector<Stream> streams;
};

// Reads them from the header list that stands first in the RIFF form. Throws when there is none.
HeaderCountsRead readHeaderCounts(const Bytes& file);

// Looks for idx1 from the declared end of the movie list onwards, stepping over any other
// chunk, as libavformat's AVI reader does; nothing when none is found.
std::optional<std::vector<IndexRecord>> findIndex(const Bytes& file, const MovieLayout& layout);

// True when exactly one JUNK chunk (a restore record) stands from the offset to the end of the file.
bool endsInOneJunkChunk(const Bytes& file, std::int64_t at);

}  // namespace sembrik::test
