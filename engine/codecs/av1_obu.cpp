#include "engine/codecs/av1_obu.h"

#include <algorithm>

#include "engine/codecs/bit_reader.h"

namespace sembrik {
namespace {

constexpr std::uint32_t kSequenceHeader = 1;
constexpr std::uint32_t kFrameHeader = 3;
constexpr std::uint32_t kFrame = 6;  // a frame header with its tile data
constexpr std::uint32_t kKeyFrameType = 0;

// An unsigned LEB128 number of at most 8 bytes, as OBU sizes are written.
std::optional<std::uint64_t> readLeb128(std::span<const std::uint8_t> bytes, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8 && pos < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[pos++];
    value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> firstFrameIsKey(std::span<const std::uint8_t> firstBytes) {
  bool reducedStillPicture = false;
  std::size_t pos = 0;
  while (pos < firstBytes.size()) {
    // OBU header: forbidden bit, 4-bit type, extension flag, size flag, reserved bit.
    const std::uint8_t header = firstBytes[pos++];
    const std::uint32_t type = (header >> 3) & 0xF;
    if ((header & 0x80) != 0 || (header & 0x02) == 0) return false;  // damaged, or no size to go by
    if ((header & 0x04) != 0) ++pos;                                  // extension byte
    const auto size = readLeb128(firstBytes, pos);
    if (!size || pos > firstBytes.size()) return std::nullopt;
    const std::span<const std::uint8_t> payload =
        firstBytes.subspan(pos, static_cast<std::size_t>(std::min<std::uint64_t>(*size, firstBytes.size() - pos)));
    BitReader bits(payload);
    if (type == kSequenceHeader) {
      // seq_profile, still_picture, then reduced_still_picture_header.
      if (!bits.skip(4)) return std::nullopt;
      reducedStillPicture = bits.read(1) == 1u;
    } else if (type == kFrameHeader || type == kFrame) {
      if (reducedStillPicture) return true;
      const auto showExisting = bits.read(1);
      const auto frameType = bits.read(2);
      if (!showExisting || !frameType) return std::nullopt;
      return *showExisting == 0 && *frameType == kKeyFrameType;
    }
    if (*size > firstBytes.size() - pos) return std::nullopt;
    pos += static_cast<std::size_t>(*size);
  }
  return std::nullopt;
}

}  // namespace sembrik
