#pragma once

#include <cstdint>
#include <optional>

#include "engine/io/file_slot.h"

namespace sembrik {

// While a rebuild appends its index and record behind the download, the file carries a mark in
// place of "AVI LIST" at offset 8: "SBRK" and the low 32 bits of the download's size. Bytes
// appended behind a download could otherwise complete its last chunk for a walk run after an
// interruption, which would then take them for movie data and lose where the download ended.
// The mark loses nothing: every file a rebuild accepts holds "AVI LIST" there.

// The download's size when the file is marked: the largest size up to the file's own that has
// the stored low bits, since a rebuild appends less than 4 GiB. A file counts as marked only when
// behind that size stands what a stopped rebuild leaves there: nothing, or at most 7 zero bytes
// and the header of an idx1 or of a standard index (or its first bytes, at the file's end). Bytes 0 to 3 prove nothing: a file
// is accepted whatever they hold, so its mark must be found whatever they hold.
std::optional<std::int64_t> MarkedDownloadEnd(FileSlot& file);

void MarkRebuild(FileSlot& file, std::int64_t downloadEnd);
void UnmarkRebuild(FileSlot& file);

// What any operation does first with a marked file: cuts it back to the download, then takes the
// mark away. False when the file is not marked.
bool UndoInterruptedRebuild(FileSlot& file);

}  // namespace sembrik
