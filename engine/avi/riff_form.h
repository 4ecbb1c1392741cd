#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/restore_record.h"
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

// For a rebuild that keeps the download (a version 2 record): when the form would end before the
// rebuilt file, adds its size field to the kept fields and gives the size that ends the form
// with the file, record included.
std::optional<std::uint32_t> CloseFormBehindDownload(std::vector<RestoreRecord::Field>& kept, std::uint32_t riffSize,
                                                     std::int64_t indexEnd);

// The same for an index at the download's end, whose record (version 1, none when fields is
// empty) names the movie list's size field first: it then gets one holding that field as it is.
std::optional<std::uint32_t> CloseFormInPlace(std::vector<RestoreRecord::Field>& fields, std::uint32_t riffSize,
                                              std::int64_t indexEnd, std::int32_t moviBase, std::uint32_t moviSizeField);

}  // namespace sembrik
