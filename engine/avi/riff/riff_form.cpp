/*
 * Reads the RIFF form's size field and tests whether a form that long reaches a position.
 */
#include "engine/avi/riff/riff_form.h"

#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {

std::uint32_t ReadRiffSize(FileSlot& file) { return readField(file, kRiffSizeField); }

bool FormReaches(std::uint32_t riffSize, std::int64_t end) { return kChunkHeaderLength + std::int64_t{riffSize} >= end; }

}  // namespace sembrik
