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
  if (is(stream.type, "vids") && streamFormat.size() >= kCompressionOffset + 4) {
    stream.compression = fourCC(&streamFormat[kCompressionOffset]);
  }
  return true;
}

std::vector<StreamHeader> readHeaderList(FileSlot& file, std::int64_t contentStart, std::int64_t length) {
  std::vector<std::uint8_t> content(static_cast<std::size_t>(length));
  file.seek(contentStart);
  content.resize(static_cast<std::size_t>(file.readUpTo(content.data(), length)));
  return ParseHeaderList(content);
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

std::vector<StreamHeader> ReadStreamHeaders(FileSlot& file, std::int32_t moviBase) {
  // The movie list's own header ends the region where the header list can stand.
  const std::int64_t regionEnd = std::int64_t{moviBase} - static_cast<std::int64_t>(kChunkHeaderLength);
  std::int64_t pos = 12;  // behind RIFF, its size and "AVI "
  for (int looked = 0; looked < kTopLevelChunksLooked && pos + std::int64_t{kListHeaderLength} <= regionEnd; ++looked) {
    std::array<std::uint8_t, kListHeaderLength> head;
    file.seek(pos);
    if (file.readUpTo(head.data(), kListHeaderLength) != std::int64_t{kListHeaderLength}) return {};
    const auto size = static_cast<std::uint32_t>(loadFileInteger(&head[4]));
    if (is(fourCC(&head[0]), "LIST") && is(fourCC(&head[8]), "hdrl")) {
      const std::int64_t contentStart = pos + std::int64_t{kListHeaderLength};
      const std::int64_t length = std::min({std::int64_t{size} - 4, regionEnd - contentStart, kHeaderListReadLimit});
      return length > 0 ? readHeaderList(file, contentStart, length) : std::vector<StreamHeader>{};
    }
    pos += std::int64_t{kChunkHeaderLength} + size + (size & 1);
  }
  return {};
}

}  // namespace sembrik
