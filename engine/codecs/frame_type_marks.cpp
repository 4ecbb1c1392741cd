#include "engine/codecs/frame_type_marks.h"

#include "engine/codecs/bit_reader.h"

namespace sembrik {

bool isZmbvIntraFrame(std::span<const std::uint8_t> firstBytes) {
  // Flags, major and minor version, compression, pixel format, block width and height.
  constexpr std::size_t kIntraHeaderLength = 7;
  if (firstBytes.size() < kIntraHeaderLength || (firstBytes[0] & 0x01) == 0) return false;
  const bool version01 = firstBytes[1] == 0 && firstBytes[2] == 1;
  const bool knownCompression = firstBytes[3] <= 1;
  return version01 && knownCompression && firstBytes[5] != 0 && firstBytes[6] != 0;
}

bool isRangeCodedKeyFrame(std::span<const std::uint8_t> firstBytes) {
  if (firstBytes.size() < 2) return false;
  // The range decoder starts with the range 0xFF00 and the first two bytes as its low value; the
  // key-frame bit, at the even state 128, splits the range in half: 1 when low lies in the upper half.
  constexpr unsigned kRange = 0xFF00;
  constexpr unsigned kUpperHalfStart = kRange - (kRange * 128 >> 8);
  const unsigned low = (unsigned{firstBytes[0]} << 8) | firstBytes[1];
  return low >= kUpperHalfStart;
}

bool isVp8KeyFrame(std::span<const std::uint8_t> firstBytes) {
  constexpr std::size_t kKeyFrameStart = 6;  // 3-byte frame tag, 3-byte start code
  return firstBytes.size() >= kKeyFrameStart && (firstBytes[0] & 0x01) == 0 && firstBytes[3] == 0x9D &&
         firstBytes[4] == 0x01 && firstBytes[5] == 0x2A;
}

bool isVp9KeyFrame(std::span<const std::uint8_t> firstBytes) {
  BitReader bits(firstBytes);
  if (!bits.expect(2, 0x2)) return false;  // frame marker
  const auto profileLow = bits.read(1);
  const auto profileHigh = bits.read(1);
  if (!profileLow || !profileHigh) return false;
  if (*profileHigh == 1 && *profileLow == 1 && !bits.expect(1, 0)) return false;  // profile 3: a reserved 0
  // show_existing_frame 0, frame_type 0 (key), then show_frame and error_resilient_mode.
  return bits.expect(1, 0) && bits.expect(1, 0) && bits.skip(2) && bits.expect(24, 0x498342);
}

bool isTheoraIntraFrame(std::span<const std::uint8_t> firstBytes) { return (firstBytes[0] & 0xC0) == 0; }

bool isSvq1IntraFrame(std::span<const std::uint8_t> firstBytes) {
  BitReader bits(firstBytes);
  // The picture code: 0x20 with version bits in 0x70, at least one of 0x60 set.
  const auto code = bits.read(22);
  if (!code || (*code & ~0x70u) != 0 || (*code & 0x60u) == 0) return false;
  return bits.skip(8) && bits.expect(2, 0);  // temporal reference, frame type: 0 intra, 1 predicted, 2 B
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
