#include "engine/avi/write/index_behind_download.h"

#include <iterator>

#include "engine/avi/plan/header_rewrite.h"
#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/wrapping.h"
#include "engine/io/little_endian.h"

namespace sembrik {

void WriteIndexBehindDownload(TIndexWork& work, const RebuildLayout& layout, const std::vector<RestoreRecord::Field>& kept,
                              const std::vector<HeaderCountChange>& countChanges, std::optional<std::uint32_t> riffSize) {
  FileSlot& file = work.SourceFile;
  const std::int64_t at = layout.indexPosition;
  const std::int64_t entriesLength = std::int64_t{kIndexEntrySize} * work.EntryCount;
  const std::vector<std::uint8_t> record = EncodeRestoreRecordV2(at, layout.downloadEnd, kept);

  MarkRebuild(file, layout.downloadEnd);
  // The zeros up to the index and its header in one write: a stopped rebuild leaves behind the
  // download either nothing or an idx1 header, which is how a run again knows the mark is ours.
  std::vector<std::uint8_t> indexHeader(static_cast<std::size_t>(at - layout.downloadEnd), 0);
  indexHeader.insert(indexHeader.end(), {'i', 'd', 'x', '1', 0, 0, 0, 0});
  storeFileInteger(&indexHeader[indexHeader.size() - 4], static_cast<std::int32_t>(static_cast<std::uint32_t>(entriesLength)));
  file.seek(layout.downloadEnd);
  file.write(indexHeader.data(), std::ssize(indexHeader));
  CopyTemporaryIndex(work, kIndexHeaderSize, at + kIndexHeaderSize);
  file.seek(at + kIndexHeaderSize + entriesLength);
  file.write(record.data(), static_cast<std::int64_t>(record.size()));
  file.truncate();
  UnmarkRebuild(file);

  for (const HiddenStretch& stretch : layout.hidden) {
    file.seek(stretch.start);
    file.write("JUNK", 4);
    WriteFieldAt(file, stretch.start + 4, static_cast<std::uint32_t>(stretch.end - stretch.start - kIndexHeaderSize));
  }
  WriteFieldAt(file, std::int64_t{work.MoviBase} - 4, static_cast<std::uint32_t>(work.MoviSize));
  for (const HeaderCountChange& change : countChanges) WriteFieldAt(file, change.offset, change.target());
  if (riffSize) WriteFieldAt(file, kRiffSizeField, *riffSize);
}

}  // namespace sembrik
