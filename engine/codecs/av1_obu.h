#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sembrik {

// Whether the first frame header among the OBUs in an AV1 frame's first bytes (each OBU with its
// size field, as AVI carries them) is that of a key frame; empty when those bytes hold no frame
// header. A frame that only shows an earlier one again is no key frame. A temporal delimiter, a
// sequence header and metadata in front are passed over; the sequence header tells whether frame
// headers are reduced to those of a still picture, which is always a key frame.
std::optional<bool> firstFrameIsKey(std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
