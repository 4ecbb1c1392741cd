#include "engine/avi/header_rewrite.h"

#include <algorithm>

#include "engine/avi/movie_scan.h"
#include "engine/avi/wrapping.h"
#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

std::int64_t indexPosition(const TIndexWork& work) { return std::int64_t{work.MoviBase} + work.MoviSize; }

std::int64_t indexLength(const TIndexWork& work) {
  return kIndexHeaderSize + std::int64_t{kIndexEntrySize} * work.EntryCount;
}

bool recordFits(const RestoreRecord& record, const std::vector<HeaderCountChange>& plan, const TIndexWork& work) {
  if (record.indexPosition != indexPosition(work) || record.position != indexPosition(work) + indexLength(work)) {
    return false;
  }
  return std::all_of(record.fields.begin() + 1, record.fields.end(), [&](const RestoreRecord::Field& field) {
    return std::any_of(plan.begin(), plan.end(), [&](const auto& change) { return change.offset == field.offset; });
  });
}

void writeAt(FileSlot& file, std::int64_t position, std::uint32_t value) {
  std::uint8_t bytes[4];
  storeFileInteger(bytes, static_cast<std::int32_t>(value));
  file.seek(position);
  file.write(bytes, 4);
}

// Copies the temporary index file from the offset on to the AVI file at the position.
void copyIndex(TIndexWork& work, std::int64_t from, std::int64_t to) {
  work.IndexFile.seek(from);
  work.SourceFile.seek(to);
  do {
    work.Transferred = static_cast<std::int32_t>(work.IndexFile.readUpTo(work.CopyBuffer.data(), kCopyBlockSize));
    work.SourceFile.write(work.CopyBuffer.data(), work.Transferred);
  } while (work.Transferred == kCopyBlockSize);
}

}  // namespace

HeaderState ReadHeaderState(TIndexWork& work) {
  HeaderState state;
  state.moviSizeField = static_cast<std::uint32_t>(work.MoviSize);
  state.counts = ReadHeaderCounts(work.SourceFile, work.MoviBase);
  if (state.counts) state.record = FindRestoreRecord(work.SourceFile, work.MoviBase);
  if (state.record) work.MoviSize = wrapToFileInteger(state.record->indexPosition - work.MoviBase);
  return state;
}

HeaderRewrite PlanHeaderRewrite(const HeaderState& state, const StreamTally& tally, const TIndexWork& work) {
  HeaderRewrite rewrite;
  if (!state.counts) return rewrite;
  rewrite.plan = PlanHeaderCounts(*state.counts, tally, std::nullopt);
  std::uint32_t originalMoviSize = state.moviSizeField;
  if (state.record && recordFits(*state.record, rewrite.plan, work)) {
    rewrite.plan = PlanHeaderCounts(*state.counts, tally, state.record);
    originalMoviSize = state.record->fields.front().original;
    rewrite.recordInPlace = true;
  }
  // With no chunk at all there is nothing to play, and a walk reads the first chunk whatever the
  // size field says: it would take an empty index followed by a record for movie data.
  if (work.EntryCount > 0) rewrite.recordFields = RecordFields(rewrite.plan, work.MoviBase, originalMoviSize);
  if (rewrite.recordFields.empty()) rewrite.recordInPlace = false;
  return rewrite;
}

std::uint32_t HeaderRewrite::valueAfter(const HeaderCountChange& change) const {
  return recordFields.empty() ? change.now : change.target();
}

void WriteIndexWithRecord(TIndexWork& work, const HeaderRewrite& rewrite) {
  FileSlot& file = work.SourceFile;
  const std::int64_t at = indexPosition(work);
  const std::int64_t length = indexLength(work);
  const std::vector<std::uint8_t> record = EncodeRestoreRecord(at, rewrite.recordFields);
  const auto recordLength = static_cast<std::int64_t>(record.size());
  if (!rewrite.recordInPlace) {
    file.seek(at);
    file.truncate();
  }
  file.seek(at);
  file.write("idx1", 4);
  writeAt(file, at + 4, PlaceholderIndexSize(length, recordLength));
  copyIndex(work, kIndexHeaderSize, at + kIndexHeaderSize);
  file.seek(at + length);
  file.write(record.data(), recordLength);
  file.truncate();
  writeAt(file, std::int64_t{work.MoviBase} - 4, static_cast<std::uint32_t>(work.MoviSize));
  writeAt(file, at + 4, static_cast<std::uint32_t>(length - kIndexHeaderSize));
  for (const HeaderCountChange& change : rewrite.plan) {
    if (change.target() != change.now) writeAt(file, change.offset, change.target());
  }
}

}  // namespace sembrik
