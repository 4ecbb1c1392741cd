#include "engine/avi/plan/one_form_plan.h"

#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/wrapping.h"

namespace sembrik {
namespace {

using Outcome = RebuildPlan::Outcome;

// Beyond 4 GiB the size wraps, as the movie list's does.
std::uint32_t formSizeEndingAt(std::int64_t end) { return static_cast<std::uint32_t>(end - kChunkHeaderLength); }

// Every field that changes is recorded, the download kept whole behind the index. A form that
// would end before the record is closed around it, its size written last.
void planBehindDownload(FileSlot& file, RebuildPlan& plan, std::int64_t moviSizeOffset,
                        const std::vector<HeaderCountChange>& countChanges, std::uint32_t riffSize) {
  plan.record = RebuildPlan::Record::BehindDownload;
  plan.legacyIndex.sizeField = static_cast<std::uint32_t>(plan.legacyIndex.length() - kIndexHeaderSize);
  FieldPlanner fields(file, plan);
  for (const HiddenStretch& stretch : plan.hidden) fields.hide(stretch);
  fields.writeAlways(moviSizeOffset, static_cast<std::uint32_t>(*plan.moviSizeAfter));
  for (const HeaderCountChange& change : countChanges) plan.fields.push_back({change.offset, change.now, change.target()});
  const std::int64_t indexEnd = plan.recordPosition;
  if (FormReaches(riffSize, indexEnd + RestoreRecordLengthV2(std::ssize(plan.fields)))) return;
  plan.fields.push_back({kRiffSizeField, riffSize, formSizeEndingAt(indexEnd + RestoreRecordLengthV2(std::ssize(plan.fields) + 1))});
}

// The index stands where the download ends. A record follows it when the movie list's size or a
// count changes, or when the form must be closed around the index: then the movie list's size
// comes first in it, and the idx1's size field claims more than the file will hold until the
// fields are written, so that a run again knows the record's index as unfinished.
void planInPlace(RebuildPlan& plan, const HeaderRewrite& rewrite, const HeaderState& headers, std::int64_t moviSizeOffset,
                 const std::vector<HeaderCountChange>& countChanges, std::uint32_t riffSize) {
  const auto moviSizeAfter = static_cast<std::uint32_t>(*plan.moviSizeAfter);
  const std::int64_t indexEnd = plan.recordPosition;
  const bool keepsSizeField = !rewrite.recordFields.empty() || headers.declaredMoviSize != moviSizeAfter;
  const std::int64_t recordedBefore = keepsSizeField ? 1 + std::ssize(countChanges) : 0;
  const std::int64_t end = keepsSizeField ? indexEnd + RestoreRecordLength(recordedBefore) : indexEnd;
  const bool closesForm = !FormReaches(riffSize, end);
  const std::int64_t recorded = closesForm ? std::max<std::int64_t>(recordedBefore, 1) + 1 : recordedBefore;
  plan.legacyIndex.sizeField = static_cast<std::uint32_t>(plan.legacyIndex.length() - kIndexHeaderSize);
  if (recorded == 0) return;
  plan.record = RebuildPlan::Record::InPlace;
  const std::int64_t recordLength = RestoreRecordLength(recorded);
  const std::uint32_t indexSize = plan.legacyIndex.sizeField;
  plan.legacyIndex.sizeField = PlaceholderIndexSize(plan.legacyIndex.length(), recordLength);
  plan.fields.push_back({moviSizeOffset, headers.declaredMoviSize, moviSizeAfter});
  plan.fields.push_back({plan.legacyIndex.position + 4, plan.legacyIndex.sizeField, indexSize, false});
  for (const HeaderCountChange& change : countChanges) plan.fields.push_back({change.offset, change.now, change.target()});
  if (closesForm) plan.fields.push_back({kRiffSizeField, riffSize, formSizeEndingAt(indexEnd + recordLength)});
}

}  // namespace

RebuildPlan PlanOneFormRebuild(FileSlot& file, const MovieListPlace& list, ProgressSink* progress,
                               const HeaderState& headers, IndexEntrySink& entries) {
  RebuildPlan plan;
  StreamTally tally(&entries);
  IndexedChunks indexed(list.base, tally);
  const MovieScan scan =
      ScanMovieList(file, list.base, progress, indexed, headers.streams, {list.declaredSize, std::nullopt, false,
                                                                      headers.counts ? headers.streams.size() : 0});
  plan.entryCount = indexed.count();
  plan.unwritten = scan.unwritten;
  plan.damage = scan.damage;
  if (scan.end == MovieEnd::InvalidSize) plan.outcome = Outcome::InvalidSize;
  if (scan.end == MovieEnd::DataBehindUnwrittenSpace) plan.outcome = Outcome::DataBehindUnwrittenSpace;
  if (plan.outcome != Outcome::Rebuild) return plan;

  plan.downloadEnd = file.size();
  const HeaderRewrite rewrite = PlanHeaderRewrite(headers, tally, list.base, plan.entryCount);
  const std::vector<HeaderCountChange> countChanges = CountChanges(rewrite);
  plan.headerCounts = rewrite.plan;
  const std::uint32_t riffSize = ReadRiffSize(file);
  const bool indexMayStay = countChanges.empty() && FormReaches(riffSize, plan.downloadEnd) &&
                            headers.declaredMoviSize == static_cast<std::uint32_t>(indexed.end() - list.base);
  const RebuildLayout layout = PlanRebuildLayout(file, indexed, plan.downloadEnd, indexMayStay);
  plan.hidden = layout.hidden;
  plan.appendAt = layout.indexPosition;
  plan.legacyIndex = {layout.indexPosition, plan.entryCount};
  plan.lastIndexPosition = layout.indexPosition;
  plan.recordPosition = layout.indexPosition + plan.legacyIndex.length();
  plan.moviSizeAfter = wrapToFileInteger(layout.indexPosition - list.base);
  const std::int64_t moviSizeOffset = std::int64_t{list.base} - 4;
  if (layout.indexInPlace) {
    plan.outcome = Outcome::Unchanged;
  } else if (layout.keepsDownload()) {
    planBehindDownload(file, plan, moviSizeOffset, countChanges, riffSize);
  } else {
    planInPlace(plan, rewrite, headers, moviSizeOffset, countChanges, riffSize);
  }
  plan.fileEnd = plan.recordPosition + static_cast<std::int64_t>(plan.recordBytes().size());
  return plan;
}

}  // namespace sembrik
