#include "engine/codecs/mpeg4_vop.h"

#include <algorithm>
#include <array>

namespace sembrik {

std::optional<bool> firstVopIsIntra(std::span<const std::uint8_t> firstBytes) {
  constexpr std::array<std::uint8_t, 4> kVopStartCode = {0x00, 0x00, 0x01, 0xB6};
  const auto vop = std::search(firstBytes.begin(), firstBytes.end(), kVopStartCode.begin(), kVopStartCode.end());
  if (firstBytes.end() - vop <= static_cast<std::ptrdiff_t>(kVopStartCode.size())) return std::nullopt;
  // vop_coding_type, the top two bits after the start code: 0 intra, 1 predicted, 2 bidirectional, 3 sprite.
  return (vop[kVopStartCode.size()] >> 6) == 0;
}

}  // namespace sembrik
