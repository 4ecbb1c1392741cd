#include "engine/codecs/h263_picture.h"

#include "engine/codecs/bit_reader.h"

namespace sembrik {
namespace {

// 0000 0000 0000 0000 1 and, for H.263 proper, five more zero bits.
constexpr std::uint32_t kH263StartCode = 0x20;
constexpr int kH263StartCodeBits = 22;
constexpr std::uint32_t kSorensonStartCode = 0x1;
constexpr int kSorensonStartCodeBits = 17;

constexpr std::uint32_t kExtendedFormat = 7;  // source format: PLUSPTYPE follows
constexpr std::uint32_t kIntraCode = 0;       // picture coding type, and type code in PLUSPTYPE

bool isIntraExtendedPicture(BitReader& bits) {
  const auto update = bits.read(3);  // UFEP: 1 when the optional part follows, 0 when not
  if (update != 0u && update != 1u) return false;
  if (update == 1u) {
    const auto format = bits.read(3);
    if (!format || *format == 0 || *format == kExtendedFormat) return false;
    if (!bits.skip(11) || !bits.expect(4, 0x8)) return false;  // optional modes, then 1000
  }
  const auto type = bits.read(3);
  // Reference picture resampling, reduced resolution, rounding type, then 001.
  return bits.skip(3) && bits.expect(3, 0x1) && type == kIntraCode;
}

}  // namespace

bool isIntraH263Picture(std::span<const std::uint8_t> firstBytes) {
  BitReader bits(firstBytes);
  if (!bits.expect(kH263StartCodeBits, kH263StartCode) || !bits.skip(8)) return false;  // temporal reference
  if (!bits.expect(2, 0x2)) return false;  // a marker bit 1, then 0 to tell H.263 from H.261
  if (!bits.skip(3)) return false;         // split screen, document camera, freeze release
  const auto format = bits.read(3);
  if (!format || *format == 0 || *format == 6) return false;  // forbidden and reserved formats
  if (*format == kExtendedFormat) return isIntraExtendedPicture(bits);
  return bits.read(1) == kIntraCode;
}

bool isIntraSorensonH263Picture(std::span<const std::uint8_t> firstBytes) {
  BitReader bits(firstBytes);
  if (!bits.expect(kSorensonStartCodeBits, kSorensonStartCode)) return false;
  const auto version = bits.read(5);
  if (version != 0u && version != 1u) return false;
  if (!bits.skip(8)) return false;  // temporal reference
  const auto size = bits.read(3);
  if (!size || *size == 7) return false;  // 7 is reserved
  // Sizes 0 and 1 are given in the header, in 8 or 16 bits for the width and the height.
  if (*size <= 1) {
    const int sizeBits = *size == 0 ? 8 : 16;
    const auto width = bits.read(sizeBits);
    const auto height = bits.read(sizeBits);
    if (!width || !height || *width == 0 || *height == 0) return false;
  }
  // Picture type: 0 intra, 1 predicted, 2 disposable predicted.
  return bits.read(2) == kIntraCode;
}

}  // namespace sembrik
