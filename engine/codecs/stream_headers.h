#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/io/file_slot.h"

namespace sembrik {

using FourCC = std::array<char, 4>;

// What the header list says of one stream: enough to know how its frames are coded.
struct StreamHeader {
  FourCC type{};     // vids, auds, ... from strh
  FourCC handler{};  // from strh
  std::optional<FourCC> compression;  // of a video stream's bitmap header in strf
  // From strh: the largest chunk the writer announced for the stream; 0 when it announced none.
  std::uint32_t suggestedBufferSize = 0;

  bool operator==(const StreamHeader&) const = default;
};

// The header list is never read deeper than this, however large it claims to be.
inline constexpr std::int64_t kHeaderListReadLimit = 256 * 1024;

// The streams of a header list, one per strl in order, from the bytes behind "hdrl".
// A strl whose strh or strf is missing or short keeps its place with what could be read.
// A chunk that runs past the list holding it ends the parse: the streams before it stand,
// and it and all behind it are left out.
std::vector<StreamHeader> ParseHeaderList(std::span<const std::uint8_t> content);

// A 32-bit count in the header list: where it stands in the file, and what it says now.
struct CountField {
  std::int64_t offset = 0;
  std::uint32_t value = 0;

  bool operator==(const CountField&) const = default;
};

// An AVI 2.0 stream's super index: an indx chunk in its strl, reserved at a fixed size, that
// lists the standard index chunks of the stream (one or more per RIFF form).
struct SuperIndex {
  struct Entry {
    std::uint64_t offset = 0;  // of the standard index chunk, header included
    std::uint32_t size = 0;    // of that chunk, header included
    std::uint32_t duration = 0;  // the stream's units it indexes

    bool operator==(const Entry&) const = default;
  };

  static constexpr std::int64_t kHeaderLength = 24;
  static constexpr std::int64_t kEntryLength = 16;

  std::int64_t dataOffset = 0;  // of the chunk's data in the file
  std::uint32_t room = 0;       // entries the chunk has space for
  FourCC chunkId{};             // of the stream's chunks
  std::vector<Entry> entries;   // those in use, as many as fit in the room

  std::int64_t entriesInUseOffset() const { return dataOffset + 4; }
  std::int64_t entryOffset(std::int64_t entry) const { return dataOffset + kHeaderLength + entry * kEntryLength; }

  bool operator==(const SuperIndex&) const = default;
};

// The counts a header list keeps of the movie: the total frames of avih and of the OpenDML
// dmlh, and per stream (one per strl, in order) its strh dwLength in the stream's own units.
struct HeaderCounts {
  struct Stream {
    FourCC type{};
    std::uint32_t sampleSize = 0;  // strh dwSampleSize: 0 when each chunk is one unit
    CountField length;
    std::optional<SuperIndex> superIndex;

    bool operator==(const Stream&) const = default;
  };

  std::optional<CountField> totalFrames;
  std::optional<CountField> openDmlTotalFrames;
  std::vector<Stream> streams;

  bool operator==(const HeaderCounts&) const = default;
};

// The counts of a header list whose content starts at contentStart in the file. Nothing when
// any chunk runs past the list holding it, or a strl lacks a whole strh: a damaged list is
// never written to.
std::optional<HeaderCounts> ParseHeaderCounts(std::span<const std::uint8_t> content, std::int64_t contentStart);

// What a header list says, from one read of it.
struct HeaderList {
  // What of the list lies before the movie list, to kHeaderListReadLimit: damaged bytes only make
  // it shorter.
  std::vector<StreamHeader> streams;
  // Nothing when the list is missing, damaged or reaches into the movie list.
  std::optional<HeaderCounts> counts;
};

// Finds the header list among the top-level chunks in front of the movie list and parses it. The
// only error it raises is a failing system read.
HeaderList ReadHeaderList(FileSlot& file, std::int32_t moviBase);

// Each half of it alone.
std::vector<StreamHeader> ReadStreamHeaders(FileSlot& file, std::int32_t moviBase);
std::optional<HeaderCounts> ReadHeaderCounts(FileSlot& file, std::int32_t moviBase);

}  // namespace sembrik
