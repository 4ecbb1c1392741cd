#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/plan/header_counts.h"
#include "engine/avi/plan/rebuild_layout.h"
#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/walk/movie_scan.h"

namespace sembrik {

// A 32-bit field a rebuild writes in front of what it appends: its bytes as downloaded, for the
// restore record, and what it writes there.
struct FieldWrite {
  std::int64_t offset = 0;
  std::uint32_t original = 0;
  std::uint32_t value = 0;
};

// One standard index chunk (ix##) the rebuild appends: the chunks of one stream in one form.
struct PlannedStandardIndex {
  std::size_t form = 0;
  std::size_t stream = 0;
  std::int64_t position = 0;
  std::uint32_t entries = 0;
  std::uint32_t duration = 0;  // in the stream's units, for its super index entry

  std::int64_t length() const;
};

// What the walk found in one form.
struct FormWalk {
  MovieForm form;
  std::int64_t firstEntry = 0;  // its entries' place among all the walk handed on, in file order
  std::int64_t entryCount = 0;
  std::vector<StreamTally::Stream> streams;  // per stream of the header list
};

// An AVI 2.0 rebuild, decided before anything is written. Every byte of the download stays: what
// no index holds is hidden behind JUNK headers, and behind the download's end come the standard
// indexes (inside the movie list of the last form, which is closed around them), the first
// form's idx1 when that form is the last, and the restore record. Each stream's super index then
// lists exactly the appended standard indexes.
struct OpenDmlPlan {
  enum class Outcome { Rebuild, Unchanged, InvalidSize, DataBehindUnwrittenSpace, SuperIndexFull };

  Outcome outcome = Outcome::Rebuild;
  std::vector<FormWalk> forms;
  std::vector<HiddenStretch> hidden;
  std::int64_t downloadEnd = 0;
  std::int64_t appendAt = 0;      // where the first appended index begins (the download's end, made even)
  std::vector<PlannedStandardIndex> standardIndexes;
  std::int64_t moviEnd = 0;       // of the last form's movie list: behind the standard indexes
  std::int64_t legacyIndexPosition = -1;  // of the first form's new idx1, when it is the last form
  std::int64_t legacyIndexEntries = 0;
  std::int64_t lastIndexPosition = 0;  // of the index chunk the restore record directly follows
  std::int64_t recordPosition = 0;
  std::int64_t fileEnd = 0;
  std::vector<FieldWrite> fields;  // in the order they are written; the strip restores from the last
  std::vector<HeaderCountChange> headerCounts;  // every count the header list keeps, and what the index holds
  UnwrittenTally unwritten;
  std::int64_t entryCount = 0;

  std::size_t lastForm() const { return forms.size() - 1; }
  std::vector<RestoreRecord::Field> recordFields() const;
  std::int64_t hiddenBytes() const;
  std::int64_t indexBytes() const;  // of every index chunk appended
};

// Walks every form, handing each complete chunk's entry (offsets from its own form's movie list)
// to entries, and plans the rebuild. Changes no file.
OpenDmlPlan PlanOpenDmlRebuild(TIndexWork& work, const MovieForms& forms, const std::optional<HeaderCounts>& counts,
                               IndexEntrySink& entries);

}  // namespace sembrik
