#include <filesystem>

#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

const std::vector<std::string> kRebuilt = {" Done.", " Rebuilding index..."};
const std::vector<std::string> kInvalid = {" Invalid chunk size, file not changed.", " Rebuilding index..."};

// The head of a file: RIFF form, a 4-byte header list, and the movie list's header
// with the given declared size. MoviBase is 32.
Bytes head(std::int32_t moviSize) {
  return join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"),
               le32(moviSize), text("movi")});
}

const Bytes kKeyChunk = chunk("00dc", raw({9, 1, 2, 3, 4}));  // at 4, 14 bytes with its pad
const Bytes kAudioChunk = chunk("01wb", raw({0xFF, 0xFB, 0x90, 0x00}));  // at 18, 12 bytes

TEST(RebuildIndex, WorkedCaseByteForByte) {
  const Bytes input = join({head(100), kKeyChunk, kAudioChunk, chunkHeader("00dc", 20), raw({1, 2, 3})});
  ASSERT_EQ(input.size(), 73u);
  const Outcome outcome = runOn(Operation::Rebuild, input);
  const Bytes expected = join({head(30), kKeyChunk, kAudioChunk,
                               idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})});
  ASSERT_EQ(expected.size(), 102u);
  EXPECT_EQ(outcome.file, expected);
  EXPECT_EQ(outcome.log, kRebuilt);
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
}

struct RebuildCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

TEST(RebuildIndex, CutsAtTheFirstIncompleteChunkAndIndexesWhatIsThere) {
  const Bytes twoChunks = join({kKeyChunk, kAudioChunk});
  const auto rebuilt = [&](std::int32_t moviSize, const Bytes& chunks, std::initializer_list<Entry> entries) {
    return join({head(moviSize), chunks, idx1(entries)});
  };
  const RebuildCase cases[] = {
      {"complete list with an old index: overwritten, flags by the first byte",
       join({head(30), twoChunks, idx1({{"00dc", 0, 4, 5}, {"01wb", 0x10, 18, 4}}), text("JUNKtail")}),
       rebuilt(30, twoChunks, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"cut inside a chunk's data", join({head(100), twoChunks, chunkHeader("00dc", 5000), zeros(100)}),
       rebuilt(30, twoChunks, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"odd chunk whose pad byte is missing", join({head(100), kAudioChunk, chunkHeader("02wb", 3), raw({9, 9, 9})}),
       rebuilt(16, kAudioChunk, {{"01wb", 0, 4, 4}})},
      {"first chunk incomplete", join({head(5000), chunkHeader("00dc", 50), raw({9, 1})}), rebuilt(4, {}, {})},
      {"chunk header cut short", join({head(100), kKeyChunk, text("01wb"), raw({4, 0})}),
       rebuilt(18, kKeyChunk, {{"00dc", 0x10, 4, 5}})},
      {"header complete but no data byte", join({head(100), kKeyChunk, chunkHeader("01wb", 4)}),
       rebuilt(18, kKeyChunk, {{"00dc", 0x10, 4, 5}})},
      {"empty chunk last, no byte after it", join({head(100), kKeyChunk, chunkHeader("JUNK", 0)}),
       rebuilt(18, kKeyChunk, {{"00dc", 0x10, 4, 5}})},
      {"empty chunks right before the cut go with it",
       join({head(100), kKeyChunk, chunkHeader("JUNK", 0), chunkHeader("JUNK", 0), chunkHeader("\x09" "0dc", 40), zeros(5)}),
       rebuilt(18, kKeyChunk, {{"00dc", 0x10, 4, 5}})},
      {"empty chunk at the declared end: its flag is not taken from what follows",
       join({head(26), kKeyChunk, chunkHeader("JUNK", 0), raw({9, 9, 9})}),
       rebuilt(26, join({kKeyChunk, chunkHeader("JUNK", 0)}), {{"00dc", 0x10, 4, 5}, {"JUNK", 0, 18, 0}})},
      {"data ends exactly at a chunk boundary short of the declared end", join({head(5000), twoChunks}),
       rebuilt(30, twoChunks, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"data ends right after the list type", head(5000), rebuilt(4, {}, {})},
      {"empty chunk gets an entry; its first byte is the next chunk's", join({head(100), chunkHeader("JUNK", 0), kAudioChunk, zeros(3)}),
       rebuilt(24, join({chunkHeader("JUNK", 0), kAudioChunk}), {{"JUNK", 0, 4, 0}, {"01wb", 0, 12, 4}})},
      {"nested list is one entry", join({head(100), list("rec ", kKeyChunk), zeros(5)}),
       rebuilt(30, list("rec ", kKeyChunk), {{"LIST", 0, 4, 18}})},
      {"declared empty with a complete chunk behind: the index goes after it", join({head(4), kKeyChunk, zeros(30)}),
       rebuilt(18, kKeyChunk, {{"00dc", 0x10, 4, 5}})},
      {"final pad byte left out of the declared size", join({head(17), kKeyChunk, idx1({})}),
       rebuilt(18, kKeyChunk, {{"00dc", 0x10, 4, 5}})},
      {"size never filled in: walked to the data's end", join({head(0), twoChunks, chunkHeader("00dc", 90), zeros(3)}),
       rebuilt(30, twoChunks, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runOn(Operation::Rebuild, c.input);
    EXPECT_EQ(outcome.file, c.expected) << c.name;
    EXPECT_EQ(outcome.log, kRebuilt) << c.name;
    EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"}) << c.name;

    const Outcome second = runOn(Operation::Rebuild, outcome.file);
    EXPECT_EQ(second.file, outcome.file) << "second rebuild of: " << c.name;
  }
}

TEST(RebuildIndex, SizesThatCannotBeWalkedChangeNothing) {
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"negative size before the movie list",
       join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(-8), text("hdrl"), zeros(40)})},
      {"negative movie chunk size", join({head(100), kKeyChunk, chunkHeader("01wb", -8), zeros(20)})},
      {"smallest negative movie chunk size", join({head(100), chunkHeader("01wb", INT32_MIN), zeros(20)})},
      {"size that wraps the next position past 2^31", join({head(100), chunkHeader("00dc", INT32_MAX - 4), zeros(20)})},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runOn(Operation::Rebuild, c.input);
    EXPECT_EQ(outcome.errorCode, 0) << c.name;
    EXPECT_EQ(outcome.log, kInvalid) << c.name;
    EXPECT_EQ(outcome.file, c.input) << c.name;
    EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"}) << c.name;
  }
}

TEST(RebuildIndex, ChecksBeforeAnyChangeEndWithOneLine) {
  const struct {
    const char* name;
    Bytes input;
    std::string path;
    const char* line;
  } cases[] = {
      {"empty path", head(4), "", " No file selected."},
      {"missing file", head(4), "elsewhere/none.avi", " File not found."},
      {"not an AVI file", join({text("RIFF"), le32(4), text("WAVEfmt ")}), "movie.avi", " This is not an AVI file."},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("movie.avi", c.input);
    TIndexWork work;
    RecordingLog log;
    RebuildIndex(work, c.path, log);
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(readFile("movie.avi"), c.input) << c.name;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"movie.avi"}) << c.name;
  }
}

TEST(RebuildIndex, MovieListMissingRaisesReadPastEndAndChangesNothing) {
  const Bytes input = join({text("RIFF"), le32(100), text("AVI "), text("LIST"), le32(4), text("hdrl")});
  const Outcome outcome = runOn(Operation::Rebuild, input);
  EXPECT_EQ(outcome.errorCode, kReadPastEnd);
  EXPECT_EQ(outcome.log, std::vector<std::string>{" Rebuilding index..."});
  EXPECT_EQ(outcome.file, input);
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
}

TEST(RebuildIndex, TemporaryIndexFileInTheCurrentDirectory) {
  const Bytes input = join({head(100), kKeyChunk, chunkHeader("00dc", 20), raw({1})});
  ScratchDir dir;
  const std::string movie = dir.write("movie.avi", input);
  TIndexWork work;
  RecordingLog log;

  dir.write("$TEMP.IDX", text("an older file of that name"));
  RebuildIndex(work, movie, log);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"movie.avi"});

  const std::string target = dir.write("precious", text("keep"));
  std::filesystem::create_symlink(target, "$TEMP.IDX");
  RebuildIndex(work, movie, log);
  EXPECT_EQ(log.lines.front(), " Cannot create temporary index file.");
  EXPECT_EQ(readFile(target), text("keep"));
}

TEST(RebuildIndex, IndexLargerThanOneCopyBlock) {
  Bytes chunks;
  for (std::int32_t i = 0; i < 5000; ++i) {
    const Bytes next = chunk("01wb", raw({i % 2 ? 9 : 1, 0}));
    chunks.insert(chunks.end(), next.begin(), next.end());
  }
  const Bytes input = join({head(static_cast<std::int32_t>(4 + chunks.size())), chunks, chunkHeader("00dc", 9), zeros(2)});
  const Outcome outcome = runOn(Operation::Rebuild, input);
  ASSERT_EQ(outcome.log, kRebuilt);
  const std::size_t indexStart = 36 + chunks.size();
  ASSERT_EQ(outcome.file.size(), indexStart + 8 + 5000 * 16);
  EXPECT_EQ(Bytes(outcome.file.begin() + indexStart, outcome.file.begin() + indexStart + 8),
            join({text("idx1"), le32(5000 * 16)}));
  const std::size_t last = outcome.file.size() - 16;
  EXPECT_EQ(Bytes(outcome.file.begin() + last, outcome.file.end()),
            join({text("01wb"), le32(0x10), le32(4 + 4999 * 10), le32(2)}));
}

}  // namespace
}  // namespace sembrik
