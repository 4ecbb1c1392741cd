#include "engine/avi/index_strip.h"

#include "engine/avi/restore/rebuild_mark.h"
#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/avi/riff/wrapping.h"
#include "engine/avi/source_file.h"
#include "engine/avi/walk/appended_movie_data.h"
#include "engine/io/io_error.h"

namespace sembrik {
namespace {

void endWithoutChange(TIndexWork& work, MessageLog& log, std::string_view message) {
  log.insertFirstLine(message);
  work.SourceFile.close();
}

}  // namespace

void StripIndex(TIndexWork& work, const std::string& path, MessageLog& log) {
  if (!OpenSourceFile(work, path, log)) return;

  try {
    // A rebuild stopped while it appended: cutting it back gives the download, all a strip gives.
    const bool undone = UndoInterruptedRebuild(work.SourceFile);
    if (!CheckSignature(work.SourceFile, log)) return;
    log.insertFirstLine(messages::kStripping);
    if (undone) {
      work.SourceFile.close();
      log.insertFirstLine(messages::kDone);
      return;
    }
    if (!LocateMovieList(work)) return endWithoutChange(work, log, messages::kInvalidChunkSize);
    // A rebuild that changed fields of the download left their downloaded bytes behind its index:
    // put back, the file is the download again, up to where the index begins or, where the
    // rebuild hid what it did not index, whole.
    if (const std::optional<RestoreRecord> record = FindRestoreRecord(work.SourceFile, work.MoviBase)) {
      RestoreDownload(work.SourceFile, *record);
      work.SourceFile.close();
      log.insertFirstLine(messages::kDone);
      return;
    }
    // The indexes of an AVI 2.0 movie stand inside its forms: there is nothing behind to cut away.
    if (FindMovieForms(work.SourceFile, work.MoviBase, static_cast<std::uint32_t>(work.MoviSize)).forms.size() > 1) {
      return endWithoutChange(work, log, messages::kIndexNotFound);
    }
    // A list whose size was never filled in has no end to cut at.
    if (work.MoviSize < 4) return endWithoutChange(work, log, messages::kIndexNotFound);

    work.SourceFile.seek(wrappingAdd(work.MoviBase, work.MoviSize));
    if (work.SourceFile.atEnd()) return endWithoutChange(work, log, messages::kIndexNotFound);
    // The index of a continued download stands behind the movie data appended to the list.
    const AppendedMovieData appended =
        skipAppendedMovieData(work.SourceFile, work.SourceFile.position(), work.Progress);
    if (appended.end == AppendedMovieData::End::InvalidSize) {
      return endWithoutChange(work, log, messages::kInvalidChunkSize);
    }
    if (appended.end != AppendedMovieData::End::Chunk) return endWithoutChange(work, log, messages::kIndexNotFound);
    work.SourceFile.seek(appended.position);
    work.SourceFile.truncate();
    work.SourceFile.close();
    log.insertFirstLine(messages::kDone);
  } catch (const IoError&) {
    work.SourceFile.closeQuietly();
    throw;
  }
}

}  // namespace sembrik
