#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/avi/plan/header_counts.h"
#include "engine/avi/walk/damaged_stretch.h"
#include "engine/avi/walk/unwritten_space.h"

namespace sembrik {

// What a rebuild would find and do, learnt without changing the file.
struct MovieReport {
  enum class Verdict {
    NoFileSelected,
    FileNotFound,
    NotOpened,  // a folder, pipe, socket or device, or a file the system would not open
    NotAvi,
    Avi2NotSupported,
    InvalidChunkSize,
    DataBehindUnwrittenSpace,
    SuperIndexFull,  // an AVI 2.0 file whose super indexes cannot list the new standard indexes
    InterruptedRebuild,  // marked by a rebuild that was stopped: see downloadEnd
    Inspected,
  };

  struct ChunkKind {
    std::array<char, 4> id{};
    std::int64_t count = 0;
    std::int64_t keyFrames = 0;
  };

  Verdict verdict = Verdict::NoFileSelected;
  std::string refusal;  // the log's line for a refused file, for the verdicts before InvalidChunkSize
  std::int64_t fileSize = 0;
  std::int32_t moviBase = 0;
  std::int32_t declaredMoviSize = 0;
  std::vector<ChunkKind> chunkKinds;  // in the order their ids first appear
  std::int64_t completeChunks = 0;
  std::int64_t keyFrames = 0;
  std::int64_t downloadEnd = 0;      // what a rebuild keeps as the download: the file, or what a strip gives back
  std::int64_t hiddenStretches = 0;  // stretches a rebuild hides behind JUNK headers
  std::int64_t hiddenBytes = 0;      // downloaded bytes in them
  std::int64_t keptBytes = 0;        // downloaded bytes a rebuild keeps in its record for the strip
  std::int32_t newMoviSize = 0;    // the movie list's size after a rebuild
  std::int64_t indexSize = 0;      // the idx1 chunk a rebuild writes, header included
  std::int64_t bytesBehindMovieList = 0;  // what a strip would remove now: an index, usually
  int writeRefusal = 0;  // the system's error number when a rebuild could not open the file for writing

  bool headerCountsUsable = false;        // false: a missing or damaged header list, never written to
  struct HeaderCount {
    HeaderCountChange::Field field = HeaderCountChange::Field::TotalFrames;
    std::size_t stream = 0;
    FourCC streamType{};
    std::int64_t offset = 0;
    std::uint32_t now = 0;
    std::uint32_t afterRebuild = 0;
  };
  std::vector<HeaderCount> headerCounts;  // in file order
  std::int64_t recordSize = 0;            // the restore record a rebuild writes behind the index, or 0
  std::int64_t restoreRecordFields = 0;   // of the record a strip would put back now, or 0
  UnwrittenTally unwritten;  // in the movie list of a file created at its full size
  DamageTally damage;        // stretches the walk went on behind

  // AVI 2.0: where each RIFF form starts, the first included; empty for a file of one form and
  // no standard indexes, which the rebuild treats as it always did.
  std::vector<std::int64_t> formStarts;
  bool stoppedInFormHeader = false;     // the download ends inside a further form's header
  std::int64_t standardIndexes = 0;     // the standard index chunks (ix##) a rebuild appends
  std::int64_t appendAt = 0;            // where the first of them goes
  std::int64_t fileSizeAfter = 0;       // after the rebuild
  bool rebuildChangesNothing = false;   // every form whole and indexed
};

}  // namespace sembrik
