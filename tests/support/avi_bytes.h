#pragma once

// Small builders for hand-made AVI files, so a test reads as the bytes it feeds in.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace sembrik::test {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view characters);
Bytes le32(std::int32_t value);
Bytes raw(std::initializer_list<int> values);
Bytes zeros(std::size_t count);
Bytes join(std::initializer_list<Bytes> parts);
// Bytes written as hexadecimal digits, two per byte, as an issue quotes an input.
Bytes hex(std::string_view digits);

// id, size, data and a pad byte after odd-sized data.
Bytes chunk(std::string_view id, const Bytes& data);
// id and size only, for a chunk cut short or one whose size field lies.
Bytes chunkHeader(std::string_view id, std::int32_t size);
// LIST, its size (list type included), the list type, the content.
Bytes list(std::string_view type, const Bytes& content);
// RIFF, the form size (by default the body's real size), "AVI ", then the body.
Bytes riffAvi(const Bytes& body);
Bytes riffAvi(const Bytes& body, std::int32_t formSize);
// RIFF with form size 1000, a 4-byte header list, and the movie list's header with its declared
// size: the head of a small hand-made movie whose MoviBase is 32.
Bytes movieHead(std::int32_t moviSize);
// A small header list such as writers put first.
Bytes headerList();
// A stream header chunk (strh, 56 bytes) with the stream's type and handler codes.
Bytes streamHeader(std::string_view type, std::string_view handler);
// A video stream's format chunk (strf): a 40-byte bitmap header with its compression code.
Bytes bitmapFormat(std::string_view compression);

// The counts a header list keeps: avih with its total frames, a strl whose strh has the stream's
// type, length and sample size, and an odml list whose dmlh has the total frames.
Bytes mainHeader(std::int32_t totalFrames);
Bytes countedStreamList(std::string_view type, std::int32_t length, std::int32_t sampleSize);
Bytes openDmlList(std::int32_t totalFrames);

struct Entry {
  std::string_view id;
  std::int32_t flags;
  std::int32_t offset;
  std::int32_t size;
};
Bytes idx1(std::initializer_list<Entry> entries);

}  // namespace sembrik::test
