#include "engine/codecs/stream_headers.h"

#include <algorithm>
#include <string_view>

#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

constexpr std::size_t kChunkHeaderLength = 8;
constexpr std::size_t kListHeaderLength = 12;  // LIST, size, list type
// Offset of biCompression in a bitmap header.
constexpr std::size_t kCompressionOffset = 16;
// Every writer puts the header list first; a few chunks more are looked at, no further.
constexpr int kTopLevelChunksLooked = 8;
// Field offsets inside the chunks that hold counts.
constexpr std::size_t kAvihTotalFramesOffset = 16;
constexpr std::size_t kStrhLengthOffset = 32;
constexpr std::size_t kStrhSampleSizeOffset = 44;
constexpr std::size_t kSuggestedBufferSizeOffset = 36;
constexpr std::size_t kStrhCountsEnd = 48;
constexpr std::size_t kDmlhTotalFramesOffset = 0;

FourCC fourCC(const std::uint8_t* bytes) {
  return {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]),
          static_cast<char>(bytes[3])};
}

bool is(const FourCC& code, std::string_view text) { return std::string_view(code.data(), 4) == text; }

// Hands each chunk of a list's content to visit(id, data) until visit returns false.
// False when it stopped early or met a chunk that runs past the content.
template <typename Visit>
bool forEachChunk(std::span<const std::uint8_t> content, Visit visit) {
  std::size_t pos = 0;
  while (pos < content.size()) {
    if (content.size() - pos < kChunkHeaderLength) return false;
    const auto size = static_cast<std::uint32_t>(loadFileInteger(&content[pos + 4]));
    const std::size_t dataStart = pos + kChunkHeaderLength;
    if (size > content.size() - dataStart) return false;
    if (!visit(fourCC(&content[pos]), content.subspan(dataStart, size))) return false;
    pos = dataStart + size + (size & 1);
  }
  return true;
}

// False when the strl runs past its end somewhere inside.
bool parseStreamList(std::span<const std::uint8_t> content, StreamHeader& stream) {
  std::span<const std::uint8_t> streamHeader;
  std::span<const std::uint8_t> streamFormat;
  const bool whole = forEachChunk(content, [&](const FourCC& id, std::span<const std::uint8_t> data) {
    if (is(id, "strh") && streamHeader.empty()) streamHeader = data;
    if (is(id, "strf") && streamFormat.empty()) streamFormat = data;
    return true;
  });
  if (!whole) return false;
  if (streamHeader.size() >= 8) {
    stream.type = fourCC(&streamHeader[0]);
    stream.handler = fourCC(&streamHeader[4]);
  }
  if (streamHeader.size() >= kSuggestedBufferSizeOffset + 4) {
    stream.suggestedBufferSize = static_cast<std::uint32_t>(loadFileInteger(&streamHeader[kSuggestedBufferSizeOffset]));
  }
  if (is(stream.type, "vids") && streamFormat.size() >= kCompressionOffset + 4) {
    stream.compression = fourCC(&streamFormat[kCompressionOffset]);
  }
  return true;
}

// An indx chunk that indexes indexes (bIndexType 0, four longs per entry); others are left alone.
std::optional<SuperIndex> parseSuperIndex(std::span<const std::uint8_t> data, std::int64_t dataOffset) {
  if (data.size() < static_cast<std::size_t>(SuperIndex::kHeaderLength)) return {};
  const auto longsPerEntry = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  if (longsPerEntry != 4 || data[3] != 0) return {};
  SuperIndex index;
  index.dataOffset = dataOffset;
  index.room = static_cast<std::uint32_t>((data.size() - SuperIndex::kHeaderLength) / SuperIndex::kEntryLength);
  index.chunkId = fourCC(&data[8]);
  const std::uint32_t inUse = std::min(static_cast<std::uint32_t>(loadFileInteger(&data[4])), index.room);
  for (std::uint32_t i = 0; i < inUse; ++i) {
    const std::uint8_t* const entry = &data[SuperIndex::kHeaderLength + SuperIndex::kEntryLength * i];
    const auto low = static_cast<std::uint32_t>(loadFileInteger(entry));
    const auto high = static_cast<std::uint32_t>(loadFileInteger(entry + 4));
    index.entries.push_back({std::uint64_t{high} << 32 | low, static_cast<std::uint32_t>(loadFileInteger(entry + 8)),
                             static_cast<std::uint32_t>(loadFileInteger(entry + 12))});
  }
  return index;
}

// Where the header list's content stands, and how much of it lies in front of the movie list.
struct HeaderListPlace {
  std::int64_t contentStart = 0;
  std::int64_t length = 0;     // what is read: cut at the movie list and at kHeaderListReadLimit
  std::int64_t declared = 0;   // what its size field says
};

std::optional<HeaderListPlace> findHeaderList(FileSlot& file, std::int32_t moviBase) {
  // The movie list's own header ends the region where the header list can stand.
  const std::int64_t regionEnd = std::int64_t{moviBase} - static_cast<std::int64_t>(kChunkHeaderLength);
  std::int64_t pos = 12;  // behind RIFF, its size and "AVI "
  for (int looked = 0; looked < kTopLevelChunksLooked && pos + std::int64_t{kListHeaderLength} <= regionEnd; ++looked) {
    std::array<std::uint8_t, kListHeaderLength> head;
    file.seek(pos);
    if (file.readUpTo(head.data(), kListHeaderLength) != std::int64_t{kListHeaderLength}) return {};
    const auto size = static_cast<std::uint32_t>(loadFileInteger(&head[4]));
    if (is(fourCC(&head[0]), "LIST") && is(fourCC(&head[8]), "hdrl")) {
      HeaderListPlace place;
      place.contentStart = pos + std::int64_t{kListHeaderLength};
      place.declared = std::int64_t{size} - 4;
      place.length = std::min({place.declared, regionEnd - place.contentStart, kHeaderListReadLimit});
      if (place.length <= 0) return {};
      return place;
    }
    pos += std::int64_t{kChunkHeaderLength} + size + (size & 1);
  }
  return {};
}

std::vector<std::uint8_t> readContent(FileSlot& file, const HeaderListPlace& place) {
  std::vector<std::uint8_t> content(static_cast<std::size_t>(place.length));
  file.seek(place.contentStart);
  content.resize(static_cast<std::size_t>(file.readUpTo(content.data(), place.length)));
  return content;
}

CountField countAt(std::span<const std::uint8_t> content, std::size_t at, std::int64_t contentStart) {
  return {contentStart + static_cast<std::int64_t>(at), static_cast<std::uint32_t>(loadFileInteger(&content[at]))};
}

// Offset of data inside content, whose subspan it is.
std::size_t offsetIn(std::span<const std::uint8_t> content, std::span<const std::uint8_t> data) {
  return static_cast<std::size_t>(data.data() - content.data());
}

}  // namespace

std::vector<StreamHeader> ParseHeaderList(std::span<const std::uint8_t> content) {
  std::vector<StreamHeader> streams;
  forEachChunk(content, [&](const FourCC& id, std::span<const std::uint8_t> data) {
    if (!is(id, "LIST") || data.size() < 4 || !is(fourCC(data.data()), "strl")) return true;
    StreamHeader stream;
    if (!parseStreamList(data.subspan(4), stream)) return false;
    streams.push_back(stream);
    return true;
  });
  return streams;
}

std::optional<HeaderCounts> ParseHeaderCounts(std::span<const std::uint8_t> content, std::int64_t contentStart) {
  HeaderCounts counts;
  bool damaged = false;
  const auto countOf = [&](std::span<const std::uint8_t> data, std::size_t at) {
    return countAt(content, offsetIn(content, data) + at, contentStart);
  };
  const auto stream = [&](std::span<const std::uint8_t> strl) {
    std::optional<HeaderCounts::Stream> found;
    std::optional<SuperIndex> superIndex;
    const bool whole = forEachChunk(strl, [&](const FourCC& id, std::span<const std::uint8_t> data) {
      if (is(id, "indx") && !superIndex) {
        superIndex = parseSuperIndex(data, contentStart + static_cast<std::int64_t>(offsetIn(content, data)));
      }
      if (!is(id, "strh") || found) return true;
      if (data.size() < kStrhCountsEnd) return false;
      found = HeaderCounts::Stream{fourCC(data.data()),
                                   static_cast<std::uint32_t>(loadFileInteger(&data[kStrhSampleSizeOffset])),
                                   countOf(data, kStrhLengthOffset), {}};
      return true;
    });
    if (!whole || !found) damaged = true;
    if (found) {
      found->superIndex = superIndex;
      counts.streams.push_back(*found);
    }
  };
  const bool whole = forEachChunk(content, [&](const FourCC& id, std::span<const std::uint8_t> data) {
    if (is(id, "avih") && !counts.totalFrames && data.size() >= kAvihTotalFramesOffset + 4) {
      counts.totalFrames = countOf(data, kAvihTotalFramesOffset);
    }
    if (is(id, "LIST") && data.size() >= 4 && is(fourCC(data.data()), "strl")) stream(data.subspan(4));
    if (is(id, "LIST") && data.size() >= 4 && is(fourCC(data.data()), "odml")) {
      const bool odmlWhole = forEachChunk(data.subspan(4), [&](const FourCC& inner, std::span<const std::uint8_t> dmlh) {
        if (is(inner, "dmlh") && !counts.openDmlTotalFrames && dmlh.size() >= kDmlhTotalFramesOffset + 4) {
          counts.openDmlTotalFrames = countOf(dmlh, kDmlhTotalFramesOffset);
        }
        return true;
      });
      if (!odmlWhole) damaged = true;
    }
    return !damaged;
  });
  if (!whole || damaged) return {};
  return counts;
}

HeaderList ReadHeaderList(FileSlot& file, std::int32_t moviBase) {
  HeaderList list;
  const std::optional<HeaderListPlace> place = findHeaderList(file, moviBase);
  if (!place) return list;
  const std::vector<std::uint8_t> content = readContent(file, *place);
  list.streams = ParseHeaderList(content);
  // A list cut short by the movie list or the read limit cannot be trusted to the end.
  if (place->length == place->declared && static_cast<std::int64_t>(content.size()) == place->length) {
    list.counts = ParseHeaderCounts(content, place->contentStart);
  }
  return list;
}

std::vector<StreamHeader> ReadStreamHeaders(FileSlot& file, std::int32_t moviBase) {
  return ReadHeaderList(file, moviBase).streams;
}

std::optional<HeaderCounts> ReadHeaderCounts(FileSlot& file, std::int32_t moviBase) {
  return ReadHeaderList(file, moviBase).counts;
}

}  // namespace sembrik
