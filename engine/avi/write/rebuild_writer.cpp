#include "engine/avi/write/rebuild_writer.h"

#include <iterator>
#include <vector>

#include "engine/avi/open_dml/standard_index.h"
#include "engine/avi/restore/rebuild_mark.h"

namespace sembrik {
namespace {

// Copies the temporary index file from its start on to the AVI file at the position.
void copyTemporaryIndex(FileSlot& file, FileSlot& indexFile, CopyBlock buffer, std::int64_t to) {
  indexFile.seek(0);
  file.seek(to);
  std::int64_t transferred = 0;
  do {
    transferred = indexFile.readUpTo(buffer.data(), kCopyBlockSize);
    file.write(buffer.data(), transferred);
  } while (transferred == kCopyBlockSize);
}

// The zeros up to the first index and its header go in one write: a stopped rebuild leaves behind
// the download either nothing or the header of an index of ours, which is how a run again knows
// the mark is ours.
void writeIndexes(FileSlot& file, FileSlot& indexFile, CopyBlock buffer, const RebuildPlan& plan,
                  const std::optional<HeaderCounts>& counts) {
  std::vector<std::uint8_t> head(static_cast<std::size_t>(plan.appendAt - plan.downloadEnd), 0);
  file.seek(plan.downloadEnd);
  for (const PlannedStandardIndex& standard : plan.standardIndexes) {
    const FourCC& chunkId = counts->streams[standard.stream].superIndex->chunkId;
    AppendStandardIndexHeader(head, standard, plan.forms[standard.form].form, chunkId);
    file.write(head.data(), std::ssize(head));
    head.clear();
    WriteStandardIndexEntries(file, indexFile, buffer, plan.forms[standard.form], standard);
  }
  const PlannedLegacyIndex& legacy = plan.legacyIndex;
  if (legacy.position < 0) return;
  putId(head, "idx1");
  put32(head, legacy.sizeField);
  file.seek(legacy.position + kIndexHeaderSize - std::ssize(head));
  file.write(head.data(), std::ssize(head));
  copyTemporaryIndex(file, indexFile, buffer, legacy.position + kIndexHeaderSize);
}

}  // namespace

void WriteRebuild(FileSlot& file, FileSlot& indexFile, CopyBlock buffer, const RebuildPlan& plan,
                  const std::optional<HeaderCounts>& counts) {
  const std::vector<std::uint8_t> record = plan.recordBytes();
  MarkRebuild(file, plan.downloadEnd);
  writeIndexes(file, indexFile, buffer, plan, counts);
  if (!record.empty()) {
    file.seek(plan.recordPosition);
    file.write(record.data(), std::ssize(record));
  }
  file.truncate();
  UnmarkRebuild(file);
  for (const FieldWrite& field : plan.fields) writeField(file, field.offset, field.value);
}

}  // namespace sembrik
