#pragma once

#include <cstdint>

namespace sembrik {

// The size of every block the engine copies or writes at once.
inline constexpr std::int32_t kCopyBlockSize = 32768;

}  // namespace sembrik
