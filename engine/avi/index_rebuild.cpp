#include "engine/avi/index_rebuild.h"

#include <sstream>
#include <string>

#include "engine/avi/open_dml/open_dml_plan.h"
#include "engine/avi/plan/one_form_plan.h"
#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/avi/source_file.h"
#include "engine/avi/write/index_entry_writer.h"
#include "engine/avi/write/rebuild_writer.h"
#include "engine/io/io_error.h"

namespace sembrik {
namespace {

void closeAndEraseIndex(TIndexWork& work) {
  work.SourceFile.close();
  work.IndexFile.close();
  work.IndexFile.erase();
}

// A file rebuilt before is first given back as downloaded, as a strip would: a rebuild of it then
// writes exactly what the first one wrote, and never walks its own JUNK headers as movie data.
// What stands behind the download is cut only as far as the rebuild does not write it again.
void putDownloadBack(TIndexWork& work) {
  const std::optional<RestoreRecord> record = FindRestoreRecord(work.SourceFile, work.MoviBase);
  if (!record) return;
  RestoreOriginals(work.SourceFile, *record);
  work.SourceFile.seek(record->downloadEnd);
  work.SourceFile.truncateLater();
  LocateMovieList(work);
}

// The log's one line on damage the rebuild hid, in front of its last.
std::string damageLine(const DamageTally& damage) {
  std::ostringstream line;
  line << " Damaged data hidden: " << damage.bytes << " bytes in " << damage.stretches
       << (damage.stretches == 1 ? " stretch" : " stretches") << ", the first at offset " << damage.firstStretch
       << "; the movie goes on behind " << (damage.stretches == 1 ? "it." : "each.");
  return line.str();
}

std::string_view outcomeLine(RebuildPlan::Outcome outcome) {
  switch (outcome) {
    case RebuildPlan::Outcome::InvalidSize:
      return messages::kInvalidChunkSize;
    case RebuildPlan::Outcome::DataBehindUnwrittenSpace:
      return messages::kDataBehindUnwrittenSpace;
    case RebuildPlan::Outcome::SuperIndexFull:
      return messages::kSuperIndexFull;
    case RebuildPlan::Outcome::Rebuild:
    case RebuildPlan::Outcome::Unchanged:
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
    if (!CheckSignature(work.SourceFile, log)) return;
    if (work.IndexFile.create() != 0) {
      log.insertFirstLine(messages::kCannotCreateTemp);
      work.SourceFile.close();
      return;
    }
    createdIndexFile = true;
    log.insertFirstLine(messages::kRebuilding);

    if (!LocateMovieList(work)) {
      log.insertFirstLine(messages::kInvalidChunkSize);
      closeAndEraseIndex(work);
      return;
    }
    putDownloadBack(work);
    FileSlot& file = work.SourceFile;
    const MovieListPlace list{work.MoviBase, work.MoviSize};
    const HeaderState headers = ReadHeaderState(file, list);
    const MovieForms forms = FindMovieForms(file, list.base, headers.declaredMoviSize);
    IndexEntryWriter entries(work.IndexFile);
    const RebuildPlan plan = IsOpenDml(forms, headers.counts)
                                 ? PlanOpenDmlRebuild(file, work.Progress, forms, headers, entries)
                                 : PlanOneFormRebuild(file, list, work.Progress, headers, entries);
    work.EntryCount = static_cast<std::int32_t>(plan.entryCount);
    work.RebuiltMoviSize = plan.moviSizeAfter.value_or(work.MoviSize);
    if (plan.outcome == RebuildPlan::Outcome::Rebuild) {
      entries.flush();
      // The AVI file changes only from here on, once every entry is safely in the temporary file.
      downloadEnd = plan.downloadEnd;
      WriteRebuild(file, work.IndexFile, work.CopyBuffer, plan, headers.counts);
    }
    closeAndEraseIndex(work);
    if (plan.outcome == RebuildPlan::Outcome::Rebuild && plan.damage.stretches > 0) log.insertFirstLine(damageLine(plan.damage));
    log.insertFirstLine(outcomeLine(plan.outcome));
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
