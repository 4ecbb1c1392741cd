/*
 * Runs strips on small AVI images and checks what is cut. A strip finds the declared end of the
 * movie list and removes what lies behind it, or first puts a rebuild's recorded fields back.
 * Without such an end inside the file, the bytes stay as they are.
 */
#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

const std::vector<std::string> kStripped = {" Done.", " Stripping index..."};
const std::vector<std::string> kNoIndex = {" Unexpected end of file, index not found.", " Stripping index..."};

// The list type "movi" lands at 48, so a declared size of 26, 4 for the type and 22 for the
// chunks, ends the list at 74.
Bytes head(std::int32_t moviSize) {
  return join({text("RIFF"), le32(1000), text("AVI "), list("hdrl", chunk("avih", zeros(8))), text("LIST"),
               le32(moviSize), text("movi")});
}

const Bytes kChunks = join({chunk("00dc", raw({9, 1, 2})), chunk("01wb", raw({1, 2}))});  // 22 bytes

TEST(StripIndex, CutsEverythingBehindTheDeclaredEndOfTheMovieList) {
  const Bytes movie = join({head(26), kChunks});
  const Bytes index = idx1({{"00dc", 0x10, 4, 3}, {"01wb", 0, 16, 2}});
  // What is cut need not be an index: even a single byte, too short for a chunk id, goes.
  for (const Bytes& behind : {index, join({index, chunk("JUNK", zeros(7))}), text("R")}) {
    const Outcome outcome = runOn(Operation::Strip, join({movie, behind}));
    EXPECT_EQ(outcome.log, kStripped);
    EXPECT_EQ(outcome.file, movie);
  }
}

TEST(StripIndex, NothingBehindTheMovieListChangesNothing) {
  // A declared end past or at the file's end leaves nothing to cut, and a size of 0 gives no end
  // to cut at, even with an idx1 present.
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"download never rebuilt", join({head(5000), kChunks, zeros(3)})},
      {"file ends exactly at the end of the movie list", join({head(26), kChunks})},
      {"size never filled in", join({head(0), kChunks, idx1({})})},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runOn(Operation::Strip, c.input);
    EXPECT_EQ(outcome.log, kNoIndex) << c.name;
    EXPECT_EQ(outcome.file, c.input) << c.name;
  }
}

// The first strip restores the declared size 5000, which again points past the file, so the second
// finds no index.
TEST(StripIndex, UndoesARebuildExactlyAndASecondStripFindsNothing) {
  const Bytes cut = join({head(5000), kChunks, chunkHeader("00dc", 400), zeros(30)});
  ScratchDir dir;
  const std::string path = dir.write("movie.avi", cut);
  TIndexWork work;
  RecordingLog log;

  RebuildIndex(work, path, log);
  ASSERT_GT(readFile(path).size(), cut.size());
  StripIndex(work, path, log);
  EXPECT_EQ(readFile(path), cut);
  StripIndex(work, path, log);
  EXPECT_EQ(readFile(path), cut);
  EXPECT_EQ(log.lines, (std::vector<std::string>{" Unexpected end of file, index not found.", " Stripping index...",
                                                 " Done.", " Stripping index...", " Done.", " Rebuilding index..."}));
}

TEST(StripIndex, RefusalsAndErrors) {
  const Bytes invalid = join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(-20), text("hdrl"), zeros(30)});
  const Outcome refused = runOn(Operation::Strip, invalid);
  EXPECT_EQ(refused.log, (std::vector<std::string>{" Invalid chunk size, file not changed.", " Stripping index..."}));
  EXPECT_EQ(refused.file, invalid);

  const Bytes noMovie = join({text("RIFF"), le32(1000), text("AVI "), list("hdrl", zeros(12))});
  const Outcome missing = runOn(Operation::Strip, noMovie);
  EXPECT_EQ(missing.errorCode, kReadPastEnd);
  EXPECT_EQ(missing.file, noMovie);

  // Four bytes are too few for the file header, so the read fails before any line is logged.
  const Outcome tiny = runOn(Operation::Strip, text("RIFF"));
  EXPECT_EQ(tiny.errorCode, kReadPastEnd);
  EXPECT_TRUE(tiny.log.empty());
}

}  // namespace
}  // namespace sembrik
