#include "engine/avi/index_rebuild.h"

#include "engine/avi/open_dml/open_dml_rebuild.h"
#include "engine/avi/plan/header_rewrite.h"
#include "engine/avi/plan/rebuild_layout.h"
#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/avi/riff/riff_form.h"
#include "engine/avi/riff/wrapping.h"
#include "engine/avi/source_file.h"
#include "engine/avi/walk/movie_scan.h"
#include "engine/avi/write/index_behind_download.h"
#include "engine/avi/write/index_entry_writer.h"
#include "engine/io/io_error.h"
#include "engine/io/little_endian.h"

namespace sembrik {
namespace {

void writeFileInteger(FileSlot& file, std::int32_t value) {
  std::uint8_t bytes[4];
  storeFileInteger(bytes, value);
  file.write(bytes, 4);
}

// The size field is a placeholder until the entries are counted.
void writeIndexHeader(TIndexWork& work) {
  work.Tag.chars = {'i', 'd', 'x', '1'};
  work.Tag.length = 4;
  work.IndexFile.write(work.Tag.chars.data(), 4);
  writeFileInteger(work.IndexFile, work.Value32);
}

void writeIndexSize(TIndexWork& work) {
  work.Value32 = wrappingMul(work.EntryCount, kIndexEntrySize);
  work.IndexFile.seek(4);
  writeFileInteger(work.IndexFile, work.Value32);
}

// Nothing to hide and no field to change: the index goes where the download ends, as it always
// did. The file is marked meanwhile, so that a run again after an interruption cuts it back.
void appendIndexToDownload(TIndexWork& work, std::int64_t downloadEnd) {
  MarkRebuild(work.SourceFile, downloadEnd);
  CopyTemporaryIndex(work, 0, downloadEnd);
  work.SourceFile.truncate();
  UnmarkRebuild(work.SourceFile);
}

void closeAndEraseIndex(TIndexWork& work) {
  work.SourceFile.close();
  work.IndexFile.close();
  work.IndexFile.erase();
}

// A file rebuilt before is first given back as downloaded, as a strip would: a rebuild of it then
// writes exactly what the first one wrote, and never walks its own JUNK headers as movie data.
void putDownloadBack(TIndexWork& work) {
  const std::optional<RestoreRecord> record = FindRestoreRecord(work.SourceFile, work.MoviBase);
  if (!record) return;
  RestoreDownload(work.SourceFile, *record);
  FindMovieList(work);
}

std::string_view outcomeLine(OpenDmlPlan::Outcome outcome) {
  switch (outcome) {
    case OpenDmlPlan::Outcome::InvalidSize:
      return messages::kInvalidChunkSize;
    case OpenDmlPlan::Outcome::DataBehindUnwrittenSpace:
      return messages::kDataBehindUnwrittenSpace;
    case OpenDmlPlan::Outcome::SuperIndexFull:
      return messages::kSuperIndexFull;
    case OpenDmlPlan::Outcome::Rebuild:
    case OpenDmlPlan::Outcome::Unchanged:
      break;
  }
  return messages::kDone;
}

}  // namespace

void RebuildIndex(TIndexWork& work, const std::string& path, MessageLog& log) {
  work.IndexFile.bind(kTemporaryIndexName);
  if (!OpenSourceFile(work, path, log)) return;

  bool createdIndexFile = false;
  std::int64_t downloadEnd = -1;  // known once the file may change
  try {
    UndoInterruptedRebuild(work.SourceFile);
    if (!CheckSignature(work, log)) return;
    if (work.IndexFile.create() != 0) {
      log.insertFirstLine(messages::kCannotCreateTemp);
      work.SourceFile.close();
      return;
    }
    createdIndexFile = true;
    log.insertFirstLine(messages::kRebuilding);

    if (!FindMovieList(work)) {
      log.insertFirstLine(messages::kInvalidChunkSize);
      closeAndEraseIndex(work);
      return;
    }
    putDownloadBack(work);
    const HeaderState headers = ReadHeaderState(work);
    const MovieForms forms = FindMovieForms(work.SourceFile, work.MoviBase, headers.moviSizeField);
    if (IsOpenDml(forms, headers.counts)) {
      const OpenDmlPlan::Outcome outcome = RebuildOpenDml(work, forms, headers, downloadEnd);
      closeAndEraseIndex(work);
      log.insertFirstLine(outcomeLine(outcome));
      return;
    }
    writeIndexHeader(work);
    IndexEntryWriter entries(work.IndexFile);
    StreamTally tally(&entries);
    IndexedChunks indexed(work.MoviBase, tally);
    const MovieScan scan = ScanMovieList(work, indexed);
    if (scan.end == MovieEnd::InvalidSize) {
      log.insertFirstLine(messages::kInvalidChunkSize);
      closeAndEraseIndex(work);
      return;
    }
    if (scan.end == MovieEnd::DataBehindUnwrittenSpace) {
      log.insertFirstLine(messages::kDataBehindUnwrittenSpace);
      closeAndEraseIndex(work);
      return;
    }
    entries.flush();
    writeIndexSize(work);

    // The AVI file changes only from here on, once the whole index is safely in the temporary file.
    downloadEnd = work.SourceFile.size();
    const HeaderRewrite rewrite = PlanHeaderRewrite(headers, tally, work);
    const std::vector<HeaderCountChange> changes = CountChanges(rewrite);
    const std::uint32_t riffSize = ReadRiffSize(work.SourceFile);
    const RebuildLayout layout =
        PlanRebuildLayout(work.SourceFile, indexed, downloadEnd,
                          changes.empty() && FormReaches(riffSize, downloadEnd) &&
                              headers.moviSizeField == static_cast<std::uint32_t>(indexed.end() - work.MoviBase));
    work.MoviSize = wrapToFileInteger(layout.indexPosition - work.MoviBase);
    const std::int64_t indexEnd = layout.indexPosition + kIndexHeaderSize + std::int64_t{kIndexEntrySize} * work.EntryCount;
    if (layout.keepsDownload()) {
      std::vector<RestoreRecord::Field> kept = FieldsToKeep(work.SourceFile, layout, work.MoviBase, changes);
      const std::optional<std::uint32_t> closedForm = CloseFormBehindDownload(kept, riffSize, indexEnd);
      WriteIndexBehindDownload(work, layout, kept, changes, closedForm);
    } else {
      std::vector<RestoreRecord::Field> recordInPlace =
          RecordInPlace(rewrite, headers, work.MoviBase, static_cast<std::uint32_t>(work.MoviSize));
      const std::optional<std::uint32_t> closedForm =
          CloseFormInPlace(recordInPlace, riffSize, indexEnd, work.MoviBase, headers.moviSizeField);
      if (!recordInPlace.empty()) {
        WriteIndexWithRecord(work, recordInPlace, changes, closedForm);
      } else if (!layout.indexInPlace) {
        appendIndexToDownload(work, downloadEnd);
      }
    }
    closeAndEraseIndex(work);
    log.insertFirstLine(messages::kDone);
  } catch (const IoError&) {
    // Whatever the rebuild appended goes again, quietly: the file is the download once more.
    if (downloadEnd >= 0 && work.SourceFile.isOpen()) {
      try {
        UndoInterruptedRebuild(work.SourceFile);
      } catch (const IoError&) {
      }
    }
    work.SourceFile.closeQuietly();
    work.IndexFile.closeQuietly();
    if (createdIndexFile) work.IndexFile.eraseQuietly();
    throw;
  }
}

}  // namespace sembrik
