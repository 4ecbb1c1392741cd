#include "engine/codecs/mpeg_video_picture.h"

#include <algorithm>
#include <array>

namespace sembrik {

std::optional<bool> firstPictureIsIntra(std::span<const std::uint8_t> firstBytes) {
  constexpr std::array<std::uint8_t, 4> kPictureStartCode = {0x00, 0x00, 0x01, 0x00};
  constexpr std::ptrdiff_t kHeaderStart = kPictureStartCode.size() + 2;
  const auto picture =
      std::search(firstBytes.begin(), firstBytes.end(), kPictureStartCode.begin(), kPictureStartCode.end());
  if (firstBytes.end() - picture < kHeaderStart) return std::nullopt;
  // Behind the start code: a 10-bit temporal reference, then the 3-bit picture_coding_type:
  // 1 intra, 2 predicted, 3 bidirectional, 4 DC-only in MPEG-1; 0 and the rest are forbidden.
  constexpr std::uint8_t kIntraCoded = 1;
  return ((picture[kHeaderStart - 1] >> 3) & 0x7) == kIntraCoded;
}

}  // namespace sembrik
