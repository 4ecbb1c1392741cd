#pragma once

#include <cstdint>

#include "engine/io/file_slot.h"

namespace sembrik {

// Players walk an AVI file by the size of its RIFF form, at offset 4, and look for the index
// inside the form only. A download created at full size ends its form where the download ends,
// a finished movie where its own index ends: an index written behind either would go unseen, so
// the rebuild closes the form around it and records the downloaded size for the strip.
inline constexpr std::int64_t kRiffSizeField = 4;

std::uint32_t ReadRiffSize(FileSlot& file);

// Whether a form of this size holds the file up to end.
bool FormReaches(std::uint32_t riffSize, std::int64_t end);

}  // namespace sembrik
