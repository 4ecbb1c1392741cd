#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/plan/header_counts.h"
#include "engine/avi/plan/rebuild_layout.h"
#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/movie_forms.h"
#include "engine/avi/walk/damaged_stretch.h"
#include "engine/avi/walk/unwritten_space.h"

namespace sembrik {

// A 32-bit field a rebuild writes in front of what it appends: its bytes as downloaded, for the
// restore record, and what it writes there.
struct FieldWrite {
  std::int64_t offset = 0;
  std::uint32_t original = 0;
  std::uint32_t value = 0;
  bool recorded = true;  // false for the size of an appended index, which a strip cuts away with it
};

// A standard index entry: the offset of a chunk's data and its size, the key-frame bit in the size.
inline constexpr std::int64_t kStandardIndexEntryLength = 8;

// One standard index chunk (ix##) the rebuild appends: the chunks of one stream in one form.
struct PlannedStandardIndex {
  std::size_t form = 0;
  std::size_t stream = 0;
  std::int64_t position = 0;
  std::uint32_t entries = 0;
  std::uint32_t duration = 0;  // in the stream's units, for its super index entry

  std::int64_t length() const;
};

// The idx1 the rebuild appends: every entry of the temporary index file.
struct PlannedLegacyIndex {
  std::int64_t position = -1;  // none when negative
  std::int64_t entries = 0;
  std::uint32_t sizeField = 0;  // as first written: a placeholder when a field write sets it later

  std::int64_t length() const { return kIndexHeaderSize + std::int64_t{kIndexEntrySize} * entries; }
};

// What the walk found in one form.
struct FormWalk {
  MovieForm form;
  std::int64_t firstEntry = 0;  // its entries' place among all the walk handed on, in file order
  std::int64_t entryCount = 0;
  std::vector<StreamTally::Stream> streams;  // per stream of the header list
};

// A rebuild decided before anything is written, for a movie of one form and for AVI 2.0 alike:
// the rebuild carries it out, the check reports it. Behind the download's end come the appended
// indexes from appendAt on (the standard indexes, then the idx1) and the restore record; then
// every field is written in its order.
struct RebuildPlan {
  enum class Outcome { Rebuild, Unchanged, InvalidSize, DataBehindUnwrittenSpace, SuperIndexFull };
  enum class Record { None, InPlace, BehindDownload };  // versions 1 and 2 of the restore record

  Outcome outcome = Outcome::Rebuild;
  bool openDml = false;
  std::vector<FormWalk> forms;  // AVI 2.0 only
  std::vector<HiddenStretch> hidden;
  std::int64_t downloadEnd = 0;
  std::int64_t appendAt = 0;  // where the first appended index begins
  std::vector<PlannedStandardIndex> standardIndexes;
  std::int64_t moviEndAfter = 0;  // AVI 2.0: of the last form's movie list once rebuilt, behind the standard indexes
  PlannedLegacyIndex legacyIndex;
  std::optional<std::int32_t> moviSizeAfter;  // one form: the movie list's size once rebuilt
  std::int64_t lastIndexPosition = 0;  // of the index chunk the restore record directly follows
  Record record = Record::None;
  std::int64_t recordPosition = 0;
  std::int64_t fileEnd = 0;
  std::vector<FieldWrite> fields;  // in the order they are written; the strip restores from the last
  std::vector<HeaderCountChange> headerCounts;  // every count the header list keeps, and what the index holds
  UnwrittenTally unwritten;
  DamageTally damage;
  std::int64_t entryCount = 0;

  std::vector<RestoreRecord::Field> recordFields() const;
  std::vector<std::uint8_t> recordBytes() const;
  std::int64_t hiddenBytes() const { return HiddenBytes(hidden, downloadEnd); }
  std::int64_t indexBytes() const { return recordPosition - appendAt; }  // of every index chunk appended
  // What the field at offset holds once the rebuild is done.
  std::uint32_t valueAfter(std::int64_t offset, std::uint32_t now) const;
};

// Adds to a plan the fields it writes, each with its downloaded bytes for the restore record.
class FieldPlanner {
public:
  FieldPlanner(FileSlot& file, RebuildPlan& plan) : file_(file), plan_(plan) {}

  // Only a field whose value changes is written and recorded.
  void write(std::int64_t offset, std::uint32_t value);
  // Recorded even when the value stays, so that the record's length is known before it.
  void writeAlways(std::int64_t offset, std::uint32_t value);
  // A JUNK header over the stretch, which players skip.
  void hide(const HiddenStretch& stretch);

private:
  FileSlot& file_;
  RebuildPlan& plan_;
};

}  // namespace sembrik
