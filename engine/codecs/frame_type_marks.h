#pragma once

#include <cstdint>
#include <span>

namespace sembrik {

// Codecs that mark a key frame in a fixed place of the frame's first bytes. Each takes the first
// bytes of a frame (at least one) and answers false for a frame too short for its header or
// whose header breaks the format, as a damaged frame that no decoder starts from.

// ZMBV: bit 0 of the first byte; an intra frame's header then gives version 0.1, zlib or no
// compression, and a block size.
bool isZmbvIntraFrame(std::span<const std::uint8_t> firstBytes);

// FFV1 and Snow: the frame's first symbol, a bit range coded from the first two bytes at even odds.
bool isRangeCodedKeyFrame(std::span<const std::uint8_t> firstBytes);

// VP8: bit 0 of the frame tag clear, and the start code 9D 01 2A that a key frame carries.
bool isVp8KeyFrame(std::span<const std::uint8_t> firstBytes);

// VP9: a new frame (not one shown again) whose frame type is key, with the sync code 49 83 42.
bool isVp9KeyFrame(std::span<const std::uint8_t> firstBytes);

// Theora: a data packet (top bit clear) whose frame type, the next bit, is intra (clear).
bool isTheoraIntraFrame(std::span<const std::uint8_t> firstBytes);

// Sorenson Video 1: the frame type behind the 22-bit picture code and temporal reference.
bool isSvq1IntraFrame(std::span<const std::uint8_t> firstBytes);

// Cinepak: the first strip is an intra-coded strip (id 0x1000; 0x1100 is an inter-coded one).
bool isCinepakIntraFrame(std::span<const std::uint8_t> firstBytes);

// WMV 8: the first bit clear, and a quantizer other than 0 behind the 7-bit intra code.
bool isWmv8IntraFrame(std::span<const std::uint8_t> firstBytes);

}  // namespace sembrik
