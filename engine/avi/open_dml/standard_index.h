#pragma once

#include <cstdint>
#include <vector>

#include "engine/avi/plan/rebuild_plan.h"
#include "engine/avi/write/copy_block.h"
#include "engine/codecs/stream_headers.h"

namespace sembrik {

// The chunk header and the standard index header of a planned standard index (ix##).
void AppendStandardIndexHeader(std::vector<std::uint8_t>& bytes, const PlannedStandardIndex& standard, const MovieForm& form,
                               const FourCC& chunkId);

// Reads the form's entries back from the temporary index file through buffer and appends those of
// the stream to file.
void WriteStandardIndexEntries(FileSlot& file, FileSlot& indexFile, CopyBlock buffer, const FormWalk& form,
                               const PlannedStandardIndex& standard);

}  // namespace sembrik
