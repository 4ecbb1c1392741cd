#include "engine/avi/movie_report.h"

#include <algorithm>
#include <memory>

#include "engine/avi/open_dml/open_dml_plan.h"
#include "engine/avi/plan/one_form_plan.h"
#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/restore/restored_download_view.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/avi/riff/wrapping.h"
#include "engine/avi/source_file.h"
#include "engine/avi/walk/appended_movie_data.h"
#include "engine/io/io_error.h"

namespace sembrik {
namespace {

class ChunkTally final : public IndexEntrySink {
public:
  explicit ChunkTally(MovieReport& report) : report_(report) {}

  void add(const IndexEntry& entry) override {
    auto& kinds = report_.chunkKinds;
    auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.id == entry.id; });
    if (kind == kinds.end()) kind = kinds.insert(kinds.end(), MovieReport::ChunkKind{entry.id});
    const bool key = entry.flags != 0;
    ++kind->count;
    kind->keyFrames += key;
    ++report_.completeChunks;
    report_.keyFrames += key;
  }

private:
  MovieReport& report_;
};

// What a strip would cut away now: what stands behind the movie list and behind any movie
// data a continued download appended to it.
std::int64_t bytesAStripRemoves(FileSlot& file, std::int64_t listEnd) {
  if (listEnd >= file.size()) return 0;
  const AppendedMovieData appended = skipAppendedMovieData(file, listEnd);
  return appended.end == AppendedMovieData::End::Chunk ? file.size() - appended.position : 0;
}

MovieReport::Verdict verdictOf(RebuildPlan::Outcome outcome) {
  using Verdict = MovieReport::Verdict;
  switch (outcome) {
    case RebuildPlan::Outcome::InvalidSize: return Verdict::InvalidChunkSize;
    case RebuildPlan::Outcome::DataBehindUnwrittenSpace: return Verdict::DataBehindUnwrittenSpace;
    case RebuildPlan::Outcome::SuperIndexFull: return Verdict::SuperIndexFull;
    case RebuildPlan::Outcome::Rebuild:
    case RebuildPlan::Outcome::Unchanged: break;
  }
  return Verdict::Inspected;
}

// What the plan foretells. An AVI 2.0 movie every form of which is whole and indexed is left as it
// is; a file of one form ending in the very index the rebuild would write is reported as though
// it were written again, as it always was.
void reportPlan(const RebuildPlan& plan, const HeaderState& headers, FileSlot& file, MovieReport& report) {
  report.unwritten = plan.unwritten;
  report.damage = plan.damage;
  report.verdict = verdictOf(plan.outcome);
  if (report.verdict != MovieReport::Verdict::Inspected) return;
  report.writeRefusal = file.checkWritable();
  report.headerCountsUsable = headers.counts.has_value();
  for (const HeaderCountChange& change : plan.headerCounts) {
    report.headerCounts.push_back({change.field, change.stream, change.streamType, change.offset, change.now,
                                   plan.valueAfter(change.offset, change.now)});
  }
  report.newMoviSize = plan.moviSizeAfter.value_or(0);
  if (plan.openDml) {
    report.rebuildChangesNothing = plan.outcome == RebuildPlan::Outcome::Unchanged;
    if (report.rebuildChangesNothing) return;
    report.standardIndexes = std::ssize(plan.standardIndexes);
    report.appendAt = plan.appendAt;
    report.fileSizeAfter = plan.fileEnd;
  }
  report.indexSize = plan.indexBytes();
  report.hiddenStretches = std::ssize(plan.hidden);
  report.hiddenBytes = plan.hiddenBytes();
  if (plan.record == RebuildPlan::Record::BehindDownload) report.keptBytes = KeptBytes(plan.recordFields(), plan.downloadEnd);
  report.recordSize = plan.fileEnd - plan.recordPosition;
}

}  // namespace

MovieReport InspectMovie(TIndexWork& work, const std::string& path) {
  using Verdict = MovieReport::Verdict;
  MovieReport report;
  if (const std::optional<OpenRefusal> refusal = OpenSourceFileForReading(work, path)) {
    using Reason = OpenRefusal::Reason;
    report.refusal = refusal->line;
    report.verdict = refusal->reason == Reason::NoFileSelected ? Verdict::NoFileSelected
                     : refusal->reason == Reason::FileNotFound ? Verdict::FileNotFound
                                                               : Verdict::NotOpened;
    return report;
  }
  try {
    if (const std::optional<std::int64_t> end = MarkedDownloadEnd(work.SourceFile)) {
      work.SourceFile.close();
      report.verdict = Verdict::InterruptedRebuild;
      report.fileSize = work.SourceFile.size();
      report.downloadEnd = *end;
      return report;
    }
    if (const Signature signature = ReadSignature(work.SourceFile); signature != Signature::Avi) {
      work.SourceFile.close();
      const bool notAvi = signature == Signature::NotAvi;
      report.refusal = notAvi ? messages::kNotAvi : messages::kAvi2NotSupported;
      report.verdict = notAvi ? Verdict::NotAvi : Verdict::Avi2NotSupported;
      return report;
    }
    report.fileSize = work.SourceFile.size();
    report.downloadEnd = report.fileSize;
    if (!LocateMovieList(work)) {
      work.SourceFile.close();
      report.verdict = Verdict::InvalidChunkSize;
      return report;
    }
    report.moviBase = work.MoviBase;
    report.declaredMoviSize = work.MoviSize;
    // A rebuild puts the download back from the record first, and so does this look, in a view.
    if (const auto record = FindRestoreRecord(work.SourceFile, work.MoviBase)) {
      work.SourceFile.close();
      RestoredDownloadView download(work.Files, *record);
      const auto restored = std::make_unique<TIndexWork>(download);
      restored->Progress = work.Progress;
      MovieReport restoredReport = InspectMovie(*restored, path);
      restoredReport.fileSize = report.fileSize;
      restoredReport.declaredMoviSize = report.declaredMoviSize;
      restoredReport.restoreRecordFields = static_cast<std::int64_t>(record->fields.size());
      restoredReport.bytesBehindMovieList = report.fileSize - record->downloadEnd;
      return restoredReport;
    }
    if (work.MoviSize >= 4) {
      report.bytesBehindMovieList = bytesAStripRemoves(work.SourceFile, std::int64_t{work.MoviBase} + work.MoviSize);
    }

    const MovieListPlace list{work.MoviBase, work.MoviSize};
    const HeaderState headers = ReadHeaderState(work.SourceFile, list);
    const MovieForms forms = FindMovieForms(work.SourceFile, list.base, headers.declaredMoviSize);
    ChunkTally chunks(report);
    const bool openDml = IsOpenDml(forms, headers.counts);
    if (openDml) {
      for (const MovieForm& form : forms.forms) report.formStarts.push_back(form.start);
      report.stoppedInFormHeader = forms.stoppedInFormHeader;
      if (forms.forms.size() > 1) report.bytesBehindMovieList = 0;  // a strip without a record of ours changes nothing
    }
    const RebuildPlan plan = openDml ? PlanOpenDmlRebuild(work.SourceFile, work.Progress, forms, headers, chunks)
                                     : PlanOneFormRebuild(work.SourceFile, list, work.Progress, headers, chunks);
    work.EntryCount = static_cast<std::int32_t>(plan.entryCount);
    reportPlan(plan, headers, work.SourceFile, report);
    work.SourceFile.close();
    return report;
  } catch (const IoError&) {
    work.SourceFile.closeQuietly();
    throw;
  }
}

}  // namespace sembrik
