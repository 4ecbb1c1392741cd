#include "engine/avi/plan/header_rewrite.h"

#include <algorithm>

#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/wrapping.h"
#include "engine/avi/walk/movie_scan.h"
#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {
namespace {

std::int64_t indexPosition(const TIndexWork& work) { return std::int64_t{work.MoviBase} + work.MoviSize; }

std::int64_t indexLength(const TIndexWork& work) {
  return kIndexHeaderSize + std::int64_t{kIndexEntrySize} * work.EntryCount;
}

}  // namespace

void WriteFieldAt(FileSlot& file, std::int64_t position, std::uint32_t value) { writeField(file, position, value); }

void CopyTemporaryIndex(TIndexWork& work, std::int64_t from, std::int64_t to) {
  work.IndexFile.seek(from);
  work.SourceFile.seek(to);
  do {
    work.Transferred = static_cast<std::int32_t>(work.IndexFile.readUpTo(work.CopyBuffer.data(), kCopyBlockSize));
    work.SourceFile.write(work.CopyBuffer.data(), work.Transferred);
  } while (work.Transferred == kCopyBlockSize);
}

HeaderState ReadHeaderState(TIndexWork& work) {
  HeaderState state;
  state.moviSizeField = static_cast<std::uint32_t>(work.MoviSize);
  state.counts = ReadHeaderCounts(work.SourceFile, work.MoviBase);
  return state;
}

HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, const TIndexWork& work) {
  HeaderRewrite rewrite;
  if (!state.counts) return rewrite;
  rewrite.plan = PlanHeaderCounts(*state.counts, tally);
  // With no chunk at all there is nothing to play: the counts stay.
  if (work.EntryCount > 0) rewrite.recordFields = RecordFields(rewrite.plan, work.MoviBase, state.moviSizeField);
  return rewrite;
}

std::vector<HeaderCountChange> CountChanges(const HeaderRewrite& rewrite) {
  std::vector<HeaderCountChange> changes;
  if (rewrite.recordFields.empty()) return changes;
  for (const HeaderCountChange& change : rewrite.plan) {
    if (change.changes()) changes.push_back(change);
  }
  return changes;
}

std::uint32_t HeaderRewrite::valueAfter(const HeaderCountChange& change) const {
  return recordFields.empty() ? change.now : change.target();
}

std::vector<RestoreRecord::Field> RecordInPlace(const HeaderRewrite& rewrite, const HeaderState& state,
                                                std::int32_t moviBase, std::uint32_t newMoviSize) {
  if (!rewrite.recordFields.empty()) return rewrite.recordFields;
  if (state.moviSizeField == newMoviSize) return {};
  return {{std::int64_t{moviBase} - 4, state.moviSizeField}};
}

void WriteIndexWithRecord(TIndexWork& work, const std::vector<RestoreRecord::Field>& fields,
                          const std::vector<HeaderCountChange>& countChanges, std::optional<std::uint32_t> riffSize) {
  FileSlot& file = work.SourceFile;
  const std::int64_t at = indexPosition(work);
  const std::int64_t length = indexLength(work);
  const std::vector<std::uint8_t> record = EncodeRestoreRecord(at, fields);
  const auto recordLength = static_cast<std::int64_t>(record.size());
  MarkRebuild(file, at);
  file.seek(at);
  file.write("idx1", 4);
  WriteFieldAt(file, at + 4, PlaceholderIndexSize(length, recordLength));
  CopyTemporaryIndex(work, kIndexHeaderSize, at + kIndexHeaderSize);
  file.seek(at + length);
  file.write(record.data(), recordLength);
  file.truncate();
  UnmarkRebuild(file);
  WriteFieldAt(file, std::int64_t{work.MoviBase} - 4, static_cast<std::uint32_t>(work.MoviSize));
  WriteFieldAt(file, at + 4, static_cast<std::uint32_t>(length - kIndexHeaderSize));
  for (const HeaderCountChange& change : countChanges) WriteFieldAt(file, change.offset, change.target());
  if (riffSize) WriteFieldAt(file, kRiffSizeField, *riffSize);
}

}  // namespace sembrik
