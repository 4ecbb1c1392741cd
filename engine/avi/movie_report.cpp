#include "engine/avi/movie_report.h"

#include <algorithm>
#include <memory>

#include "engine/avi/open_dml/open_dml_rebuild.h"
#include "engine/avi/plan/header_rewrite.h"
#include "engine/avi/plan/rebuild_layout.h"
#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/restore/restored_download_view.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/wrapping.h"
#include "engine/avi/source_file.h"
#include "engine/avi/walk/appended_movie_data.h"
#include "engine/avi/walk/movie_scan.h"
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

// Remembers the one line a refused file gets, to tell the refusals apart.
class LastLine final : public MessageLog {
public:
  void insertFirstLine(std::string_view line) override { text = line; }
  std::string text;
};

// What a strip would cut away now: what stands behind the movie list and behind any movie
// data a continued download appended to it.
std::int64_t bytesAStripRemoves(FileSlot& file, std::int64_t listEnd) {
  if (listEnd >= file.size()) return 0;
  const AppendedMovieData appended = skipAppendedMovieData(file, listEnd);
  return appended.end == AppendedMovieData::End::Chunk ? file.size() - appended.position : 0;
}

void inspectOpenDml(TIndexWork& work, const MovieForms& forms, const HeaderState& headers, MovieReport& report) {
  using Verdict = MovieReport::Verdict;
  using Outcome = OpenDmlPlan::Outcome;
  for (const MovieForm& form : forms.forms) report.formStarts.push_back(form.start);
  report.stoppedInFormHeader = forms.stoppedInFormHeader;
  if (forms.forms.size() > 1) report.bytesBehindMovieList = 0;  // a strip without a record of ours changes nothing
  ChunkTally chunks(report);
  const OpenDmlPlan plan = PlanOpenDmlRebuild(work, forms, headers.counts, chunks);
  report.unwritten = plan.unwritten;
  switch (plan.outcome) {
    case Outcome::InvalidSize:
      report.verdict = Verdict::InvalidChunkSize;
      return;
    case Outcome::DataBehindUnwrittenSpace:
      report.verdict = Verdict::DataBehindUnwrittenSpace;
      return;
    case Outcome::SuperIndexFull:
      report.verdict = Verdict::SuperIndexFull;
      return;
    case Outcome::Unchanged:
    case Outcome::Rebuild:
      break;
  }
  report.verdict = Verdict::Inspected;
  report.writeRefusal = work.SourceFile.checkWritable();
  report.headerCountsUsable = headers.counts.has_value();
  report.rebuildChangesNothing = plan.outcome == Outcome::Unchanged;
  for (const HeaderCountChange& change : plan.headerCounts) {
    report.headerCounts.push_back({change.field, change.stream, change.streamType, change.offset, change.now,
                                   report.rebuildChangesNothing ? change.now : change.target()});
  }
  if (report.rebuildChangesNothing) return;
  report.hiddenStretches = std::ssize(plan.hidden);
  report.hiddenBytes = plan.hiddenBytes();
  report.keptBytes = KeptBytes(plan.recordFields(), plan.downloadEnd);
  report.standardIndexes = std::ssize(plan.standardIndexes);
  report.indexSize = plan.indexBytes();
  report.appendAt = plan.appendAt;
  report.recordSize = plan.fileEnd - plan.recordPosition;
  report.fileSizeAfter = plan.fileEnd;
}

}  // namespace

MovieReport InspectMovie(TIndexWork& work, const std::string& path) {
  using Verdict = MovieReport::Verdict;
  MovieReport report;
  LastLine refusal;
  if (!OpenSourceFileForReading(work, path, refusal)) {
    report.refusal = refusal.text;
    report.verdict = refusal.text == messages::kNoFileSelected ? Verdict::NoFileSelected
                     : refusal.text == messages::kFileNotFound ? Verdict::FileNotFound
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
    if (!CheckSignature(work, refusal)) {
      report.refusal = refusal.text;
      report.verdict = refusal.text == messages::kNotAvi ? Verdict::NotAvi : Verdict::Avi2NotSupported;
      return report;
    }
    report.fileSize = work.SourceFile.size();
    report.downloadEnd = report.fileSize;
    if (!FindMovieList(work)) {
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

    const HeaderState headers = ReadHeaderState(work);
    const MovieForms forms = FindMovieForms(work.SourceFile, work.MoviBase, headers.moviSizeField);
    if (IsOpenDml(forms, headers.counts)) {
      inspectOpenDml(work, forms, headers, report);
      work.SourceFile.close();
      return report;
    }
    ChunkTally chunks(report);
    StreamTally tally(&chunks);
    IndexedChunks indexed(work.MoviBase, tally);
    const MovieScan scan = ScanMovieList(work, indexed);
    report.unwritten = scan.unwritten;
    if (scan.end == MovieEnd::InvalidSize) {
      work.SourceFile.close();
      report.verdict = Verdict::InvalidChunkSize;
      return report;
    }
    if (scan.end == MovieEnd::DataBehindUnwrittenSpace) {
      work.SourceFile.close();
      report.verdict = Verdict::DataBehindUnwrittenSpace;
      return report;
    }
    report.verdict = Verdict::Inspected;
    report.indexSize = kIndexHeaderSize + std::int64_t{kIndexEntrySize} * report.completeChunks;
    report.writeRefusal = work.SourceFile.checkWritable();
    const HeaderRewrite rewrite = PlanHeaderRewrite(headers, tally, work);
    const std::vector<HeaderCountChange> changes = CountChanges(rewrite);
    const std::uint32_t riffSize = ReadRiffSize(work.SourceFile);
    const RebuildLayout layout =
        PlanRebuildLayout(work.SourceFile, indexed, report.downloadEnd,
                          changes.empty() && FormReaches(riffSize, report.downloadEnd) &&
                              headers.moviSizeField == static_cast<std::uint32_t>(indexed.end() - work.MoviBase));
    report.newMoviSize = wrapToFileInteger(layout.indexPosition - work.MoviBase);
    report.headerCountsUsable = headers.counts.has_value();
    for (const HeaderCountChange& change : rewrite.plan) {
      report.headerCounts.push_back(
          {change.field, change.stream, change.streamType, change.offset, change.now, rewrite.valueAfter(change)});
    }
    const std::int64_t indexEnd = layout.indexPosition + report.indexSize;
    if (layout.keepsDownload()) {
      std::vector<RestoreRecord::Field> kept = FieldsToKeep(work.SourceFile, layout, work.MoviBase, changes);
      CloseFormBehindDownload(kept, riffSize, indexEnd);
      report.hiddenStretches = static_cast<std::int64_t>(layout.hidden.size());
      report.hiddenBytes = HiddenBytes(layout.hidden, layout.downloadEnd);
      report.keptBytes = KeptBytes(kept, layout.downloadEnd);
      report.recordSize = RestoreRecordLengthV2(std::ssize(kept));
    } else {
      std::vector<RestoreRecord::Field> fields =
          RecordInPlace(rewrite, headers, work.MoviBase, static_cast<std::uint32_t>(report.newMoviSize));
      CloseFormInPlace(fields, riffSize, indexEnd, work.MoviBase, headers.moviSizeField);
      if (!fields.empty()) report.recordSize = RestoreRecordLength(std::ssize(fields));
    }
    work.SourceFile.close();
    return report;
  } catch (const IoError&) {
    work.SourceFile.closeQuietly();
    throw;
  }
}

}  // namespace sembrik
