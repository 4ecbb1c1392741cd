#include "engine/codecs/h264_nal.h"

namespace sembrik {
namespace {

constexpr std::uint8_t kNalTypeMask = 0x1F;
// NAL unit types 1 to 4 carry slices (or slice data partitions) of other pictures, 5 of an IDR picture.
constexpr std::uint8_t kFirstNonIdrSliceType = 1;
constexpr std::uint8_t kLastNonIdrSliceType = 4;
constexpr std::uint8_t kIdrSliceType = 5;

}  // namespace

std::optional<bool> hasIdrSlice(std::span<const std::uint8_t> firstBytes) {
  bool sliceSeen = false;
  // A start code is 00 00 01 (a leading 00 of the four-byte form is passed over); the NAL
  // header is the byte after it.
  for (std::size_t i = 0; i + 3 < firstBytes.size(); ++i) {
    if (firstBytes[i] != 0 || firstBytes[i + 1] != 0 || firstBytes[i + 2] != 1) continue;
    const std::uint8_t type = firstBytes[i + 3] & kNalTypeMask;
    if (type == kIdrSliceType) return true;
    if (type >= kFirstNonIdrSliceType && type <= kLastNonIdrSliceType) sliceSeen = true;
    i += 2;
  }
  return sliceSeen ? std::optional<bool>(false) : std::nullopt;
}

}  // namespace sembrik
