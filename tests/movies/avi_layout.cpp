#include "tests/movies/avi_layout.h"

#include <algorithm>
#include <stdexcept>

namespace sembrik::test {
namespace {

std::uint32_t readU32(const Bytes& file, std::int64_t at) {
  const auto* p = file.data() + at;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string readCode(const Bytes& file, std::int64_t at) {
  return std::string(reinterpret_cast<const char*>(file.data() + at), 4);
}

std::int64_t fileSize(const Bytes& file) { return static_cast<std::int64_t>(file.size()); }

}  // namespace

MovieLayout readMovieLayout(const Bytes& file) {
  MovieLayout layout;
  std::int64_t at = 12;  // the first chunk inside the RIFF form
  for (;;) {
    if (at + 12 > fileSize(file)) throw std::runtime_error("no movie list");
    const std::int64_t size = readU32(file, at + 4);
    if (readCode(file, at) == "LIST" && readCode(file, at + 8) == "movi") {
      layout.moviBase = at + 8;
      layout.declaredSize = static_cast<std::int32_t>(size);
      break;
    }
    at += 8 + size + (size & 1);
  }

  const std::int64_t declaredEnd = layout.moviBase + layout.declaredSize;
  std::int64_t offset = 4;
  while (layout.moviBase + offset + 8 <= std::min(declaredEnd, fileSize(file))) {
    MovieChunk chunk{readCode(file, layout.moviBase + offset), offset,
                     static_cast<std::int32_t>(readU32(file, layout.moviBase + offset + 4))};
    if (chunk.size < 0 || layout.moviBase + chunk.end() > fileSize(file)) break;
    layout.chunks.push_back(chunk);
    offset = chunk.end();
  }
  return layout;
}

HeaderCountsRead readHeaderCounts(const Bytes& file) {
  if (fileSize(file) < 24 || readCode(file, 12) != "LIST" || readCode(file, 20) != "hdrl") {
    throw std::runtime_error("no header list first");
  }
  HeaderCountsRead counts;
  const std::int64_t end = std::min<std::int64_t>(20 + readU32(file, 16), fileSize(file));
  for (std::int64_t at = 24; at + 8 <= end;) {
    const std::int64_t size = readU32(file, at + 4);
    if (readCode(file, at) == "avih") counts.totalFrames = readU32(file, at + 8 + 16);
    if (readCode(file, at) == "LIST" && readCode(file, at + 8) == "strl") {
      // ffmpeg writes strh first in each strl.
      const std::int64_t strh = at + 12 + 8;
      counts.streams.push_back({readCode(file, strh), readU32(file, strh + 44), readU32(file, strh + 32)});
    }
    at += 8 + size + (size & 1);
  }
  return counts;
}

std::optional<std::vector<IndexRecord>> findIndex(const Bytes& file, const MovieLayout& layout) {
  const std::int64_t size = layout.declaredSize;
  std::int64_t at = layout.moviBase + size + (size & 1);
  while (at + 8 <= fileSize(file)) {
    const std::int64_t chunkSize = readU32(file, at + 4);
    if (readCode(file, at) == "idx1") {
      if (at + 8 + chunkSize > fileSize(file)) return std::nullopt;
      std::vector<IndexRecord> records;
      for (std::int64_t entry = at + 8; entry + 16 <= at + 8 + chunkSize; entry += 16) {
        records.push_back({readCode(file, entry), readU32(file, entry + 4), readU32(file, entry + 8),
                           readU32(file, entry + 12)});
      }
      return records;
    }
    at += 8 + chunkSize + (chunkSize & 1);
  }
  return std::nullopt;
}

// True when exactly one JUNK chunk stands from the offset to the end of the file.
bool endsInOneJunkChunk(const Bytes& file, std::int64_t at) {
  if (static_cast<std::int64_t>(file.size()) < at + 8) return false;
  const auto start = file.begin() + at;
  const std::int64_t size = start[4] | start[5] << 8 | start[6] << 16 | std::int64_t{start[7]} << 24;
  return std::string(start, start + 4) == "JUNK" && at + 8 + size + (size & 1) == static_cast<std::int64_t>(file.size());
}

}  // namespace sembrik::test
