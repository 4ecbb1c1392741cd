#pragma once

#include <optional>

#include "engine/avi/plan/rebuild_plan.h"
#include "engine/avi/write/copy_block.h"
#include "engine/codecs/stream_headers.h"

namespace sembrik {

// Carries out on file a plan whose outcome is Rebuild, the entries of its indexes in the temporary
// index file (read through buffer), in an order that leaves, wherever it stops, a file on which the
// rebuild run again gives the same result and from which no downloaded byte is lost. Marked as rebuilding, the file gets
// behind the download the zeros up to the first index, the indexes and the restore record: a run
// again cuts all that away. Unmarked, every planned field follows in its order: once the record
// stands at the end, a run again puts the download back from it first.
void WriteRebuild(FileSlot& file, FileSlot& indexFile, CopyBlock buffer, const RebuildPlan& plan,
                  const std::optional<HeaderCounts>& counts);

}  // namespace sembrik
