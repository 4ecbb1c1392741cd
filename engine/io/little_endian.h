#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sembrik {

// File integers are 32-bit little-endian, handled as signed.
inline std::int32_t loadFileInteger(const std::uint8_t* bytes) {
  const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(value);
}

inline void storeFileInteger(std::uint8_t* bytes, std::int32_t signedValue) {
  const auto value = static_cast<std::uint32_t>(signedValue);
  // One store where the processor's order is the file's: the compiler assembles the bytes below
  // into a register shift by shift, and every entry of an index passes here.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &value, sizeof value);
  } else {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
  }
}

}  // namespace sembrik
