#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/avi_bytes.h"

namespace sembrik::bench {

using test::Bytes;

// Little-endian fields written into bytes already laid out, or appended to them.
inline void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void appendLe(Bytes& bytes, std::uint64_t value, int width) {
  bytes.resize(bytes.size() + static_cast<std::size_t>(width));
  putLe(bytes, bytes.size() - static_cast<std::size_t>(width), value, width);
}
inline void appendCode(Bytes& bytes, std::string_view code) { bytes.insert(bytes.end(), code.begin(), code.end()); }

inline std::uint32_t readLe32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A stream's chunk id is its number in two digits and its kind: "dc" or "db" for video.
inline bool isVideoChunk(std::string_view id) { return id.size() == 4 && id[2] == 'd'; }

}  // namespace sembrik::bench
