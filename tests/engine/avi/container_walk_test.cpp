/*
 * Builds small AVI files in memory and checks how the engine finds the movie list and treats a
 * further RIFF form behind the first. The FindMovieList and CheckSignature tests go through walk,
 * which gathers results and I/O errors in one value. The AviTwo tests run whole rebuilds and
 * strips through runOn: a refused file must stay as it was, and a strip must undo a rebuild byte
 * for byte.
 */
#include <gtest/gtest.h>

#include "engine/avi/riff/movie_list.h"
#include "engine/avi/source_file.h"
#include "engine/index_engine.h"
#include "tests/support/found_inputs.h"
#include "tests/support/kept_download.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// The list's size field is 16: 4 for the type, 8 for the chunk header, 3 data bytes and 1 pad
// byte.
const Bytes kMovie = list("movi", chunk("00dc", raw({9, 1, 2})));

struct WalkResult {
  bool accepted = false;
  bool found = false;
  std::int32_t moviBase = 0;
  std::int32_t moviSize = 0;
  // Stays 0 unless an IoError ended the walk, which tells a failed read from a plain refusal.
  int errorCode = 0;
  std::vector<std::string> log;
};

WalkResult walk(const Bytes& file) {
  ScratchDir dir;
  TIndexWork work;
  RecordingLog log;
  WalkResult result;
  work.SourceFile.bind(dir.write("walk.avi", file));
  EXPECT_EQ(work.SourceFile.openExisting(), 0);
  try {
    result.accepted = CheckSignature(work.SourceFile, log);
    if (result.accepted) result.found = LocateMovieList(work);
  } catch (const IoError& error) {
    result.errorCode = error.code();
  }
  result.moviBase = work.MoviBase;
  result.moviSize = work.MoviSize;
  result.log = log.lines;
  return result;
}

TEST(FindMovieList, StepsOverEveryChunkUpToTheMovieList) {
  const Bytes header = headerList();
  // MoviBase is the file offset of the list's type: 12 bytes of RIFF header, the chunks before,
  // then 8 bytes of LIST id and size. With 100 bytes before, it is 120.
  const auto base = [&](const Bytes& before) { return static_cast<std::int32_t>(12 + before.size() + 8); };
  const Bytes junk = join({header, chunk("JUNK", zeros(10))});
  const Bytes info = join({header, list("INFO", chunk("ISFT", text("x"))), chunk("JUNK", zeros(2))});
  // The last case has the id abcd instead of LIST and is still found, by the movi behind its size;
  // the 20 is those 4 bytes and 16 zeros.
  const struct {
    const char* name;
    Bytes before;
    Bytes movie;
    std::int32_t moviSize;
  } cases[] = {
      {"header list only", header, kMovie, 16},
      {"JUNK before the movie list", junk, kMovie, 16},
      {"second LIST before the movie list", info, kMovie, 16},
      {"any chunk whose data starts with movi", header, join({chunkHeader("abcd", 20), text("movi"), zeros(16)}), 20},
  };
  for (const auto& c : cases) {
    const WalkResult result = walk(riffAvi(join({c.before, c.movie})));
    EXPECT_TRUE(result.found) << c.name;
    EXPECT_EQ(result.moviBase, base(c.before)) << c.name;
    EXPECT_EQ(result.moviSize, c.moviSize) << c.name;
  }
}

TEST(FindMovieList, WalksSizesUnroundedAndFailsWithoutAMovieList) {
  // The odd JUNK's pad byte is not counted, so the next pass lands one byte early, on garbage.
  EXPECT_EQ(walk(riffAvi(join({headerList(), chunk("JUNK", raw({1, 2, 3})), kMovie}))).errorCode, kReadPastEnd);
  // The JUNK reaches exactly to the file's end, so the next header has no bytes to read.
  EXPECT_EQ(walk(riffAvi(join({headerList(), chunk("JUNK", zeros(40))}))).errorCode, kReadPastEnd);
}

TEST(FindMovieList, NegativeSizeBeforeTheMovieListIsRefused) {
  // A size of -8 cancels the 8 header bytes: the step would be zero and the walk would meet the
  // same header for ever. Lower sizes would lead backwards. The refusal is a false result, not an
  // error.
  for (const std::int32_t size : {-8, -9, -100, INT32_MIN}) {
    const WalkResult result = walk(riffAvi(join({headerList(), chunkHeader("JUNK", size), zeros(8), kMovie})));
    EXPECT_TRUE(result.accepted) << size;
    EXPECT_FALSE(result.found) << size;
    EXPECT_EQ(result.errorCode, 0) << size;
  }
}

TEST(FindMovieList, SumPastTwoGibibytesTurnsNegativeAndTheSeekIsRefused) {
  // The size itself is positive; only the sum overflows. The JUNK's data starts at 20 plus the
  // header list's length, so a list of more than 20 bytes takes the sum past INT32_MAX.
  const WalkResult result = walk(riffAvi(join({headerList(), chunkHeader("JUNK", INT32_MAX - 40), zeros(8)})));
  EXPECT_EQ(result.errorCode, EINVAL);
}

TEST(CheckSignature, TestsExactlyBytesEightToFifteen) {
  const Bytes body = join({headerList(), kMovie});
  Bytes noRiff = riffAvi(body);
  std::copy_n("XXXX", 4, noRiff.begin());
  Bytes lowerCase = riffAvi(body);
  std::copy_n("avi list", 8, lowerCase.begin() + 8);
  const Bytes shifted = join({raw({0}), riffAvi(body)});

  EXPECT_TRUE(walk(noRiff).found);
  for (const Bytes& file : {lowerCase, shifted}) {
    const WalkResult result = walk(file);
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.log, std::vector<std::string>{" This is not an AVI file."});
  }
  // These 12 bytes end before byte 15, so the check ends in a read error instead of a refusal.
  EXPECT_EQ(walk(join({text("RIFF"), le32(4), text("AVI ")})).errorCode, kReadPastEnd);
}

// A further RIFF form behind the first one holds the rest of an AVI 2.0 movie.
Bytes avi2(std::int32_t firstFormExtra) {
  const Bytes first = riffAvi(join({headerList(), kMovie, zeros(static_cast<std::size_t>(firstFormExtra))}));
  const Bytes padded = firstFormExtra % 2 ? join({first, raw({0})}) : first;
  return join({padded, text("RIFF"), le32(12), text("AVIX"), list("movi", {})});
}

// Without super indexes in its header list, a further form's chunks cannot be indexed.
TEST(AviTwo, AFurtherFormWithoutSuperIndexesIsLeftAlone) {
  for (const std::int32_t extra : {0, 1}) {
    const Bytes input = avi2(extra);
    const Outcome rebuilt = runOn(Operation::Rebuild, input);
    EXPECT_EQ(rebuilt.log.front(), " No room in the super index for the new indexes, file not changed.");
    EXPECT_EQ(rebuilt.file, input);
    // No temporary or backup file may be left beside the movie.
    EXPECT_EQ(rebuilt.folder, std::vector<std::string>{"movie.avi"});
    const Outcome stripped = runOn(Operation::Strip, input);
    EXPECT_EQ(stripped.log.front(), " Unexpected end of file, index not found.");
    EXPECT_EQ(stripped.file, input);
  }
}

// Only a whole 12-byte header with the form type "AVI " is refused here. A header cut short, or
// one with other bytes in the type's place, counts as the tail of a stopped download, which the
// rebuild must keep so that the strip can give it back.
TEST(AviTwo, OnlyASecondMovieIsRefusedAndADownloadStoppedInAFormHeaderIsRepaired) {
  const Bytes first = riffAvi(join({headerList(), kMovie}));
  const struct {
    const char* name;
    Bytes behind;
    bool refused;
  } cases[] = {
      {"a second movie", join({text("RIFF"), le32(4), text("AVI ")}), true},
      {"stopped right after the id", text("RIFF"), false},
      {"stopped after the size", join({text("RIFF"), le32(12)}), false},
      {"stopped inside the form type", join({text("RIFF"), le32(12), text("AV")}), false},
      {"binary flags where a form type would stand", join({text("RIFF"), le32(0x10), le32(4), le32(8)}), false},
      {"an index chunk's id where a form type would stand", join({text("RIFF"), le32(0), text("idx1"), le32(0)}), false},
      {"three bytes of an id", text("RIF"), false},
  };
  for (const auto& c : cases) {
    const Bytes input = join({first, c.behind});
    const Outcome outcome = runOn(Operation::Rebuild, input);
    if (c.refused) {
      // The whole log is compared: the refusal comes before any " Rebuilding index..." line.
      EXPECT_EQ(outcome.log, std::vector<std::string>{" AVI 2.0 files are not supported."}) << c.name;
      EXPECT_EQ(outcome.file, input) << c.name;
    } else {
      EXPECT_EQ(outcome.log.front(), " Done.") << c.name;
      EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input) << c.name;
    }
  }
}

// Bytes a rebuild writes at the place the form size points to must not make it refuse its own output.
TEST(AviTwo, ARebuiltFileIsRebuiltAndStrippedAgain) {
  const Bytes riffId = riffIdInTheNewIndex();
  const Bytes riffInData = riffInTheMovieDataBeforeTheNewIndex();
  const struct {
    const char* name;
    Bytes input;
    Bytes rebuilt;
  } cases[] = {
      {"index entry with the id RIFF", riffId, keptDownload(riffId, 20, 66, {{40, 66}}, {{"RIFF", 0x10, 4, 8}})},
      // Its data ends in zeros that run on to the file's end: not known to be complete.
      {"RIFF in the movie data ending in zeros", riffInData, keptDownload(riffInData, 32, 60, {{36, 60}}, {})},
  };
  // The log has its latest line first, which is why the other tests read the result from
  // log.front().
  const std::vector<std::string> done = {" Done.", " Rebuilding index..."};
  for (const auto& c : cases) {
    const Outcome rebuilt = runOn(Operation::Rebuild, c.input);
    EXPECT_EQ(rebuilt.log, done) << c.name;
    EXPECT_EQ(rebuilt.file, c.rebuilt) << c.name;
    // A second rebuild must replace the first one's index, not add to it, so the bytes stay the
    // same.
    const Outcome again = runOn(Operation::Rebuild, rebuilt.file);
    EXPECT_EQ(again.log, done) << c.name;
    EXPECT_EQ(again.file, c.rebuilt) << c.name;
    const Outcome stripped = runOn(Operation::Strip, rebuilt.file);
    EXPECT_EQ(stripped.log.front(), " Done.") << c.name;
    EXPECT_EQ(stripped.file, c.input) << c.name;
  }
}

TEST(AviTwo, DownloadCutInsideTheFirstFormIsRepaired) {
  Bytes input = avi2(0);
  // The second form has 24 bytes: 8 of id and size, 4 of type and an empty list of 12. Taking 22
  // away leaves "RI", too little to be read as a form's id.
  input.resize(input.size() - 22);  // the second form's start has not arrived yet
  EXPECT_EQ(runOn(Operation::Rebuild, input).log.front(), " Done.");
}

}  // namespace
}  // namespace sembrik
