#include "engine/codecs/frame_type_marks.h"

namespace sembrik {

bool isZmbvIntraFrame(std::span<const std::uint8_t> firstBytes) {
  // Flags, major and minor version, compression, pixel format, block width and height.
  constexpr std::size_t kIntraHeaderLength = 7;
  if (firstBytes.size() < kIntraHeaderLength || (firstBytes[0] & 0x01) == 0) return false;
  const bool version01 = firstBytes[1] == 0 && firstBytes[2] == 1;
  const bool knownCompression = firstBytes[3] <= 1;
  return version01 && knownCompression && firstBytes[5] != 0 && firstBytes[6] != 0;
}

bool isFfv1KeyFrame(std::span<const std::uint8_t> firstBytes) {
  if (firstBytes.size() < 2) return false;
  // The range decoder starts with the range 0xFF00 and the first two bytes as its low value; the
  // key-frame bit, at the even state 128, splits the range in half: 1 when low lies in the upper half.
  constexpr unsigned kRange = 0xFF00;
  constexpr unsigned kLowerHalf = kRange - (kRange * 128 >> 8);
  const unsigned low = (unsigned{firstBytes[0]} << 8) | firstBytes[1];
  return low >= kLowerHalf;
}

bool isVp8KeyFrame(std::span<const std::uint8_t> firstBytes) {
  constexpr std::size_t kKeyFrameStart = 6;  // 3-byte frame tag, 3-byte start code
  return firstBytes.size() >= kKeyFrameStart && (firstBytes[0] & 0x01) == 0 && firstBytes[3] == 0x9D &&
         firstBytes[4] == 0x01 && firstBytes[5] == 0x2A;
}

bool isCinepakIntraFrame(std::span<const std::uint8_t> firstBytes) {
  // Flags, 24-bit length, width, height and strip count (big-endian), then the first strip's id.
  constexpr std::size_t kFirstStripId = 10;
  if (firstBytes.size() < kFirstStripId + 2) return false;
  const bool hasStrips = firstBytes[8] != 0 || firstBytes[9] != 0;
  return hasStrips && firstBytes[kFirstStripId] == 0x10 && firstBytes[kFirstStripId + 1] == 0x00;
}

bool isWmv8IntraFrame(std::span<const std::uint8_t> firstBytes) {
  // Bits: picture type (0 intra), 7 bits of intra code, then the 5-bit quantizer.
  if (firstBytes.size() < 2 || (firstBytes[0] & 0x80) != 0) return false;
  return ((firstBytes[1] >> 3) & 0x1F) != 0;
}

}  // namespace sembrik
