#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sembrik {

// Reads a picture header's fields, most significant bit first, as video bitstreams store them.
// A field that runs past the bytes given is empty: the header was cut off.
class BitReader {
public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> read(int bits) {
    if (position_ + static_cast<std::size_t>(bits) > bytes_.size() * 8) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < bits; ++i, ++position_) {
      const unsigned bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
      value = (value << 1) | bit;
    }
    return value;
  }

  // Passes over a field; false when it runs past the bytes.
  bool skip(int bits) { return read(bits).has_value(); }

  // Reads a field and tells whether it holds the value, as a check of a marker or start code.
  bool expect(int bits, std::uint32_t value) { return read(bits) == value; }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace sembrik
