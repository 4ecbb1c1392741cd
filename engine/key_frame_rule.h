#pragma once

#include <cstdint>

namespace sembrik {

inline constexpr std::uint32_t kKeyFrameFlag = 0x10;

// The index flags of a movie chunk, from the first byte behind its 8-byte header.
std::uint32_t keyFrameFlags(std::uint8_t firstByte);

}  // namespace sembrik
