#pragma once

// An AVI 2.0 (OpenDML) movie on disk as players see it: its RIFF forms, the chunks of their movie
// lists, the stream headers with their super indexes, and the standard indexes those lead to.
// Read by positioned reads, independently of the engine: the movies are larger than 1 GiB.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sembrik::test {

struct RiffForm {
  std::string type;          // "AVI " or "AVIX"; what stands there when the header is cut short
  std::int64_t at = 0;       // of "RIFF"
  std::uint32_t size = 0;
  std::int64_t moviAt = -1;  // of its movie list's type "movi"; -1 when the file holds none
  std::uint32_t moviSize = 0;
};

struct StoredChunk {
  std::string id;
  std::int64_t at = 0;  // of its header
  std::uint32_t size = 0;
  std::int64_t dataAt() const { return at + 8; }
  // Behind its data and pad byte.
  std::int64_t end() const { return at + 8 + size + (size & 1); }
  // The stream a data chunk ("01wb") belongs to; -1 for any other (ix01, JUNK, LIST).
  int stream() const;
};

struct SuperIndexEntry {
  std::uint64_t offset = 0;  // of a standard index chunk's header
  std::uint32_t size = 0;    // of that chunk, header included
  std::uint32_t duration = 0;
};

struct StreamLayout {
  std::string type;  // "vids", "auds"
  std::uint32_t scale = 0;
  std::uint32_t rate = 0;
  std::uint32_t length = 0;
  std::uint32_t sampleSize = 0;
  std::int64_t superIndexAt = -1;  // of its super index chunk's header; -1 without one
  std::string superIndexId;       // its dwChunkId
  std::vector<SuperIndexEntry> superIndex;  // the entries in use
};

struct OdmlLayout {
  std::int64_t fileSize = 0;
  std::vector<RiffForm> forms;      // from the start of the file, each behind the one before
  std::vector<StoredChunk> chunks;  // every complete chunk of every movie list, in file order
  std::uint32_t totalFrames = 0;    // avih
  std::optional<std::uint32_t> odmlTotalFrames;  // dmlh
  std::vector<StreamLayout> streams;

  // The data chunks of the stream that end at or before the offset.
  std::vector<StoredChunk> streamChunks(int stream, std::int64_t before) const;
  std::int64_t videoStream() const;  // the first "vids" stream; -1 without one
  // The form holding the offset; forms.size() behind the last one.
  std::size_t formOf(std::int64_t offset) const;
};

// Throws when the file holds no RIFF form with a header list and a movie list.
OdmlLayout readOdmlLayout(const std::string& path);

struct IndexedChunk {
  std::int64_t dataAt = 0;
  std::uint32_t size = 0;
  bool key = false;
  bool operator==(const IndexedChunk&) const = default;
};

// A standard index chunk (ix##) with its header fields.
struct StandardIndex {
  std::string id;  // ix##
  std::uint32_t size = 0;  // of the chunk, header not included
  std::uint16_t longsPerEntry = 0;
  std::uint8_t subType = 0;
  std::uint8_t type = 0;
  std::string chunkId;
  std::uint64_t baseOffset = 0;
  std::vector<IndexedChunk> entries;  // nEntriesInUse of them
};

// Reads the standard index whose header stands at the offset; nothing when the file does not hold
// a whole one there.
std::optional<StandardIndex> readStandardIndex(const std::string& path, std::int64_t at);

}  // namespace sembrik::test
