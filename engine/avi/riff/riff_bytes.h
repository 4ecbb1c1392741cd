#pragma once

// The bytes of a RIFF file as every room of avi/ reads and writes them: chunk ids, 32- and
// 64-bit little-endian fields, chunk lengths rounded to even, and idx1 entries.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/io/file_slot.h"
#include "engine/io/little_endian.h"

namespace sembrik {

// A chunk's id and size; the 8 bytes that every chunk, form and list begins with.
inline constexpr std::int64_t kChunkHeaderLength = 8;

inline bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Whether the four bytes are the id, as "idx1" or "JUNK".
inline bool isId(const std::uint8_t* bytes, std::string_view id) { return std::equal(id.begin(), id.end(), bytes); }

// A standard index of AVI 2.0: "ix" and the two digits of its stream.
inline bool isStandardIndexId(const std::uint8_t* id) { return id[0] == 'i' && id[1] == 'x' && isDigit(id[2]) && isDigit(id[3]); }

inline std::uint32_t get32(const std::uint8_t* bytes) { return static_cast<std::uint32_t>(loadFileInteger(bytes)); }
inline std::uint64_t get64(const std::uint8_t* bytes) { return get32(bytes) | std::uint64_t{get32(bytes + 4)} << 32; }

inline void put32(std::uint8_t* bytes, std::uint32_t value) { storeFileInteger(bytes, static_cast<std::int32_t>(value)); }

inline void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  put32(&bytes[bytes.size() - 4], value);
}

inline void put64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  put32(bytes, static_cast<std::uint32_t>(value));
  put32(bytes, static_cast<std::uint32_t>(value >> 32));
}

inline void putId(std::vector<std::uint8_t>& bytes, std::string_view id) { bytes.insert(bytes.end(), id.begin(), id.end()); }

// Where the chunk at start ends: behind its data and the pad byte that keeps the next one even.
inline std::int64_t chunkEnd(std::int64_t start, std::uint32_t size) {
  return start + kChunkHeaderLength + std::int64_t{size} + (size & 1);
}

inline std::uint32_t readField(FileSlot& file, std::int64_t offset) {
  std::array<std::uint8_t, 4> bytes;
  file.seek(offset);
  file.readExact(bytes.data(), 4);
  return get32(bytes.data());
}

inline void writeField(FileSlot& file, std::int64_t offset, std::uint32_t value) {
  std::array<std::uint8_t, 4> bytes;
  put32(bytes.data(), value);
  file.seek(offset);
  file.write(bytes.data(), 4);
}

// One entry of an idx1 chunk.
struct IndexEntry {
  std::array<char, 4> id{};
  std::uint32_t flags = 0;
  std::int32_t offset = 0;  // from the movie list's "movi"
  std::int32_t size = 0;
};

inline constexpr std::int32_t kIndexEntrySize = 16;
inline constexpr std::int32_t kIndexHeaderSize = 8;

inline void encodeIndexEntry(const IndexEntry& entry, std::uint8_t* bytes) {
  std::memcpy(bytes, entry.id.data(), entry.id.size());
  put32(bytes + 4, entry.flags);
  put32(bytes + 8, static_cast<std::uint32_t>(entry.offset));
  put32(bytes + 12, static_cast<std::uint32_t>(entry.size));
}

}  // namespace sembrik
