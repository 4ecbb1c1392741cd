#pragma once

#include <cstdint>
#include <span>

namespace sembrik {

// The size of every block the engine copies or writes at once.
inline constexpr std::int32_t kCopyBlockSize = 32768;

// A block-sized buffer a caller lends to a step that copies.
using CopyBlock = std::span<std::uint8_t, kCopyBlockSize>;

}  // namespace sembrik
