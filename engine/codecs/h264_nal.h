#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sembrik {

// Whether the NAL units that start in an H.264 frame's first bytes (Annex B start codes)
// include an IDR slice; empty when no slice starts there at all, only parameter sets, SEI
// and the like, so that more of the frame would be needed to tell.
std::optional<bool> hasIdrSlice(std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
