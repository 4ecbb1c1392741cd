#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/index_work.h"
#include "engine/avi/plan/rebuild_layout.h"
#include "engine/avi/restore/restore_record.h"

namespace sembrik {

// Writes a rebuild that keeps every downloaded byte: the index of the temporary file behind the
// download, a version 2 record with the fields' downloaded bytes behind it, then the fields.
// While it appends, the file is marked, so that an interruption loses nothing: a run again cuts
// the file back to the download. Once the record stands at the end, every field it names may
// change: a run again puts the download back from the record first. riffSize, when given, closes
// the RIFF form at the file's new end.
void WriteIndexBehindDownload(TIndexWork& work, const RebuildLayout& layout, const std::vector<RestoreRecord::Field>& kept,
                              const std::vector<HeaderCountChange>& countChanges, std::optional<std::uint32_t> riffSize);

}  // namespace sembrik
