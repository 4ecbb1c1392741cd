#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sembrik {

// Whether the first picture (start code 00 00 01 00) in an MPEG-1 or MPEG-2 video frame's first
// bytes is intra coded; empty when those bytes hold no whole picture header start. The sequence
// header, its extensions, a group of pictures header and user data in front are passed over.
std::optional<bool> firstPictureIsIntra(std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
