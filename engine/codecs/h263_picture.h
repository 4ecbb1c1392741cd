#pragma once

#include <cstdint>
#include <span>

namespace sembrik {

// Whether a frame opens with the header of an intra picture: the H.263 header (its own picture
// coding type, or the picture type code of the extended PLUSPTYPE of H.263+), or the Sorenson
// H.263 header of Flash video. A header that is cut off or breaks its format (start code,
// markers, reserved values) is no intra picture.
bool isIntraH263Picture(std::span<const std::uint8_t> firstBytes);
bool isIntraSorensonH263Picture(std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
