/*
 * Builds small AVI images byte by byte, runs a rebuild on them and compares the file, the log
 * lines and the folder listing that come out. The rebuild under test walks the movie list chunk by
 * chunk, puts a JUNK header over what it cannot index and appends a new idx1, followed by a record
 * of the original fields where it overwrote any. Several tests feed the result back in: a second
 * rebuild has to reproduce it, and a strip has to return the download byte for byte. Input with
 * sizes that cannot be walked has to come back unchanged.
 */
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/kept_download.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// The recorded log holds the newest line first, so the closing line stands in front of the one
// that announced the operation.
const std::vector<std::string> kRebuilt = {" Done.", " Rebuilding index..."};
const std::vector<std::string> kInvalid = {" Invalid chunk size, file not changed.", " Rebuilding index..."};

// Offsets such as 4 count from the list type "movi" at file position 32, as the index entries do,
// so this chunk starts at 36. Its first data byte 9 is what earns the entry the key frame flag
// 0x10; the audio chunk starts with 0xFF and gets 0.
const Bytes kKeyChunk = chunk("00dc", raw({9, 1, 2, 3, 4}));  // at 4, 14 bytes with its pad

// 20,368 bytes: one 00dc chunk that ends exactly at the declared end of the movie list, written
// up to the grid point 16384 and zeros from there on, then an idx1 whose 8 header bytes are zeros.
Bytes zeroTailFixture() {
  // The data starts at 44 (36 bytes of head, 8 of chunk header), so filling 16384 - 44 bytes ends
  // the written part exactly at file position 16384. The values run from 1 to 251, which keeps a
  // zero out of the written part. The declared size 20328 is 4 for the list type, 8 for the header
  // and 20316 for the data.
  Bytes data(20316, 0);
  for (std::size_t i = 0; i < 16384 - 44; ++i) data[i] = static_cast<std::uint8_t>(i % 251 + 1);
  return join({movieHead(20328), chunk("00dc", data), zeros(8)});
}
const Bytes kAudioChunk = chunk("01wb", raw({0xFF, 0xFB, 0x90, 0x00}));  // at 18, 12 bytes

TEST(RebuildIndex, WorkedCaseByteForByte) {
  // The head takes 36 bytes and the two chunks 26, so the third chunk starts at 62 and promises 20
  // bytes where only 3 follow.
  const Bytes input = join({movieHead(100), kKeyChunk, kAudioChunk, chunkHeader("00dc", 20), raw({1, 2, 3})});
  ASSERT_EQ(input.size(), 73u);
  const Outcome outcome = runOn(Operation::Rebuild, input);
  // The incomplete chunk at 62 stays, hidden up to 74 (the download's end rounded up to even);
  // the index follows, then the record of the four fields the rebuild wrote in front of it.
  const Bytes expected = join({movieHead(42), kKeyChunk, kAudioChunk, chunkHeader("JUNK", 4), raw({1, 2, 3, 0}),
                               idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}}), text("JUNK"), le32(68),
                               le32(62), le32(0), text("00dc"), le32(66), le32(0), le32(20), le32(28), le32(0), le32(100),
                               le32(73), le32(0), le32(74), le32(0), le32(3)});
  // The record's payload is 68 bytes: three entries of 12 (an 8-byte position and the 4 original
  // bytes), then the download's size 73, the index position 74, the entry count 3, four bytes that
  // are not compared, and the 8-byte mark. Those last 12 bytes are the difference here.
  ASSERT_EQ(outcome.file.size(), expected.size() + 12);
  EXPECT_EQ(Bytes(outcome.file.begin(), outcome.file.begin() + std::ssize(expected)), expected);
  EXPECT_EQ(Bytes(outcome.file.end() - 8, outcome.file.end()), text("SBRKORI2"));
  EXPECT_EQ(outcome.log, kRebuilt);
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
}

// A download created at full size ends its RIFF form where it ends: players that look for the
// index inside the form only must find it there, so the form is closed behind the record, and the
// strip gives its downloaded size back with the other fields.
TEST(RebuildIndex, FormEndingAtTheDownloadsEndIsClosedAroundIndexAndRecord) {
  // riffAvi without a size closes the form at the end of its content, unlike movieHead, whose form
  // is declared 1000 bytes long and so already reaches past a small rebuilt file.
  const Bytes input = riffAvi(join({list("hdrl", {}), chunkHeader("LIST", 100), text("movi"), kKeyChunk, kAudioChunk,
                                    chunkHeader("00dc", 20), raw({1, 2, 3})}));
  ASSERT_EQ(input.size(), 73u);
  const Outcome outcome = runOn(Operation::Rebuild, input);
  // The form's size becomes 194, the whole 202 bytes less the 8 of its own header. That adds a
  // fourth entry to the record, position 4 with the original 65 (73 - 8), and lengthens its
  // payload from 68 to 80.
  const Bytes expected = join({text("RIFF"), le32(194), text("AVI "), list("hdrl", {}), chunkHeader("LIST", 42), text("movi"),
                               kKeyChunk, kAudioChunk, chunkHeader("JUNK", 4), raw({1, 2, 3, 0}),
                               idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}}), text("JUNK"), le32(80),
                               le32(62), le32(0), text("00dc"), le32(66), le32(0), le32(20), le32(28), le32(0), le32(100),
                               le32(4), le32(0), le32(65), le32(73), le32(0), le32(74), le32(0), le32(4)});
  // 74 bytes up to the index, 40 for the index with its two entries, and 88 for the record.
  ASSERT_EQ(outcome.file.size(), 202u);
  EXPECT_EQ(Bytes(outcome.file.begin(), outcome.file.begin() + std::ssize(expected)), expected);
  EXPECT_EQ(Bytes(outcome.file.end() - 8, outcome.file.end()), text("SBRKORI2"));
  EXPECT_EQ(outcome.log, kRebuilt);
  // A second rebuild has to start from the recorded download, otherwise it would index and hide
  // the first rebuild's own index and record.
  EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file);
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
}

// One download and the exact file a rebuild must make of it; the name only labels a failure.
struct RebuildCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

// Nothing is cut: what the index does not hold stays, hidden, and the strip gives the download back.
TEST(RebuildIndex, IndexesWhatIsThereAndHidesTheRest) {
  const Bytes twoChunks = join({kKeyChunk, kAudioChunk});
  // For downloads where no bytes need hiding: the index goes straight to the download's end. The
  // 32 is the position of the list type, from which entry offsets count.
  const auto atDownloadEnd = [](const Bytes& download, std::initializer_list<Entry> entries) {
    return indexAtDownloadEnd(download, 32, idx1(entries));
  };
  // For downloads with a hidden part. Stretches are file positions, start included and end
  // excluded, and indexAt is where the new index starts, which in these cases is also the end of
  // the stretch.
  const auto kept = [](const Bytes& download, std::int64_t indexAt, std::vector<Stretch> hidden,
                       std::initializer_list<Entry> entries) {
    return keptDownload(download, 32, indexAt, std::move(hidden), entries);
  };
  const auto withOldIndex = join({movieHead(30), twoChunks, idx1({{"00dc", 0, 4, 5}, {"01wb", 0x10, 18, 4}}), text("JUNKtail")});
  const auto cutInData = join({movieHead(100), twoChunks, chunkHeader("00dc", 5000), zeros(100)});
  const auto padMissing = join({movieHead(100), kAudioChunk, chunkHeader("02wb", 3), raw({9, 9, 9})});
  const auto firstIncomplete = join({movieHead(5000), chunkHeader("00dc", 50), raw({9, 1})});
  // Only 6 bytes follow the chunk at 36, from 50 to 56. A JUNK header needs 8, so the hidden
  // stretch and the index position move on to 58.
  const auto headerCutShort = join({movieHead(100), kKeyChunk, text("01wb"), raw({4, 0})});
  const auto noDataByte = join({movieHead(100), kKeyChunk, chunkHeader("01wb", 4)});
  const auto emptyLast = join({movieHead(100), kKeyChunk, chunkHeader("JUNK", 0)});
  // The id is written as two literals because 0, d and c are hex digits too and would be swallowed
  // by the \x escape. The two empty chunks at 50 and 58 give no proof of data behind them, so
  // hiding starts at 50 and not at 66; the end 79 is rounded up to 80.
  const auto emptyBeforeCut =
      join({movieHead(100), kKeyChunk, chunkHeader("JUNK", 0), chunkHeader("JUNK", 0), chunkHeader("\x09" "0dc", 40), zeros(5)});
  // The declared 26 bytes (4 + 14 + 8) end the list at 58, right behind the empty chunk. The bytes
  // of 9 that follow would set the key frame flag if the rebuild read past that end for it.
  const auto emptyAtDeclaredEnd = join({movieHead(26), kKeyChunk, chunkHeader("JUNK", 0), raw({9, 9, 9})});
  const auto emptyFirst = join({movieHead(100), chunkHeader("JUNK", 0), kAudioChunk, text("01w")});
  const auto nested = join({movieHead(100), list("rec ", kKeyChunk), text("01")});
  const auto declaredEmpty = join({movieHead(4), kKeyChunk, zeros(30)});
  // 17 counts the list type, the chunk header and 5 data bytes but not the pad, so the declared
  // end is 49 while the chunk really ends at 50. Hiding has to start at 50.
  const auto padLeftOut = join({movieHead(17), kKeyChunk, idx1({})});
  const auto sizeNeverFilledIn = join({movieHead(0), twoChunks, chunkHeader("00dc", 90), zeros(3)});
  // The chunk's own last bytes are zeros and so is what follows, so its end cannot be told from
  // space the download has not filled yet. It is hidden from its header at 50 instead of indexed.
  const auto zerosIntoUnwritten = join({movieHead(100), kKeyChunk, chunk("01wb", raw({7, 7, 0, 0})), zeros(8)});
  const auto noChainBehindAGap = join({movieHead(5000), kKeyChunk, zeros(40), Bytes(16, 0x5A)});
  // The RIFF form of these ends at the end of what follows the header list, unless told.
  const auto inForm = [](std::int32_t moviSize, const Bytes& content, std::int32_t formTail = 0) {
    const Bytes body = join({list("hdrl", {}), chunkHeader("LIST", moviSize), text("movi"), content});
    // The form's size counts the 4 bytes of its type "AVI " as well as the body. formTail then
    // moves the form's end behind (positive) or in front of (negative) the end of the content.
    return riffAvi(body, static_cast<std::int32_t>(std::ssize(body) + 4 + formTail));
  };
  const auto fullSizeCut = inForm(100, join({twoChunks, chunkHeader("00dc", 5000), zeros(100)}));
  const auto wholeListFormAtItsEnd = inForm(30, twoChunks);
  const auto completeMovie = inForm(30, join({twoChunks, idx1({{"00dc", 0, 4, 5}, {"01wb", 0x10, 18, 4}})}));
  // The index takes 40 bytes (8 + 2 * 16), so -40 ends the form at 62, exactly where the index
  // starts.
  const auto indexOutsideTheForm = inForm(30, join({twoChunks, idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})}), -40);
  // Behind the cut at 170: the index (40 bytes) and the record (76 bytes; 88 with the form's size).
  const auto formTo = [&](std::int32_t tail) { return inForm(100, join({twoChunks, chunkHeader("00dc", 5000), zeros(100)}), tail); };
  const auto formIntoTheIndex = formTo(20);
  // The form ends at 284, while a record without the form's size would end at 286. Closing the
  // form adds an entry of 12 bytes, so the end that counts is then 298.
  const auto formShortOfTheRecordsEnd = formTo(40 + 74);
  // Here the form ends at 286, exactly behind the 76-byte record, so its size field needs no
  // change and no entry. This is the boundary to the case above.
  const auto formToTheNewEnd = formTo(40 + 76);
  // The expected files are built from the same download bytes, so each row states just the index
  // position, the hidden stretches and the entries. An index entry's size leaves the pad byte out:
  // 5 for the 14-byte chunk.
  const RebuildCase cases[] = {
      {"complete list with an old index of other flags: hidden, a new one behind", withOldIndex,
       kept(withOldIndex, 110, {{62, 110}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"cut inside a chunk's data", cutInData, kept(cutInData, 170, {{62, 170}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"odd chunk whose pad byte is missing", padMissing, kept(padMissing, 60, {{48, 60}}, {{"01wb", 0, 4, 4}})},
      {"first chunk incomplete", firstIncomplete, kept(firstIncomplete, 46, {{36, 46}}, {})},
      {"chunk header cut short: the JUNK header reaches past the download", headerCutShort,
       kept(headerCutShort, 58, {{50, 58}}, {{"00dc", 0x10, 4, 5}})},
      {"header complete but no data byte", noDataByte, kept(noDataByte, 58, {{50, 58}}, {{"00dc", 0x10, 4, 5}})},
      {"empty chunk last, no byte after it", emptyLast, kept(emptyLast, 58, {{50, 58}}, {{"00dc", 0x10, 4, 5}})},
      {"empty chunks right before the cut go with it", emptyBeforeCut,
       kept(emptyBeforeCut, 80, {{50, 80}}, {{"00dc", 0x10, 4, 5}})},
      {"empty chunk at the declared end: its flag is not taken from what follows", emptyAtDeclaredEnd,
       kept(emptyAtDeclaredEnd, 66, {{58, 66}}, {{"00dc", 0x10, 4, 5}, {"JUNK", 0, 18, 0}})},
      {"data ends exactly at a chunk boundary short of the declared end: the size field is recorded",
       join({movieHead(5000), twoChunks}), atDownloadEnd(join({movieHead(5000), twoChunks}), {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"whole declared list, no index: only the index is added", join({movieHead(30), twoChunks}),
       join({movieHead(30), twoChunks, idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})})},
      {"data ends right after the list type: an empty index, the size field recorded", movieHead(5000),
       atDownloadEnd(movieHead(5000), {})},
      {"empty chunk gets an entry; its first byte is the next chunk's", emptyFirst,
       kept(emptyFirst, 64, {{56, 64}}, {{"JUNK", 0, 4, 0}, {"01wb", 0, 12, 4}})},
      {"nested list is one entry", nested, kept(nested, 70, {{62, 70}}, {{"LIST", 0, 4, 18}})},
      {"declared empty with a complete chunk behind: the index goes after it", declaredEmpty,
       kept(declaredEmpty, 80, {{50, 80}}, {{"00dc", 0x10, 4, 5}})},
      {"final pad byte left out of the declared size, an empty old index behind", padLeftOut,
       kept(padLeftOut, 58, {{50, 58}}, {{"00dc", 0x10, 4, 5}})},
      {"size never filled in: walked to the data's end", sizeNeverFilledIn,
       kept(sizeNeverFilledIn, 74, {{62, 74}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"data ending in zeros with eight zero bytes behind: not known to be complete", zerosIntoUnwritten,
       kept(zerosIntoUnwritten, 70, {{50, 70}}, {{"00dc", 0x10, 4, 5}})},
      {"a chunk written up to a grid point, zeros to the declared end, an idx1 of zeros behind", zeroTailFixture(),
       kept(zeroTailFixture(), 20368, {{36, 20368}}, {})},
      {"written data behind a gap that no chain explains: hidden with the gap", noChainBehindAGap,
       kept(noChainBehindAGap, 106, {{50, 106}}, {{"00dc", 0x10, 4, 5}})},
      {"form ending at the download's end: closed behind the record, its size recorded", fullSizeCut,
       kept(fullSizeCut, 170, {{62, 170}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"form ending inside the new index: closed behind the record", formIntoTheIndex,
       kept(formIntoTheIndex, 170, {{62, 170}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"form ending 2 bytes short of the record's end: closed behind the longer record", formShortOfTheRecordsEnd,
       kept(formShortOfTheRecordsEnd, 170, {{62, 170}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"form ending exactly at the new end: kept", formToTheNewEnd,
       kept(formToTheNewEnd, 170, {{62, 170}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"whole declared list, form ending there: the index and a record of both size fields", wholeListFormAtItsEnd,
       atDownloadEnd(wholeListFormAtItsEnd, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"complete movie: its index hidden, the form closed behind the new one", completeMovie,
       kept(completeMovie, 102, {{62, 102}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
      {"ends in the very index a rebuild writes, outside the form: hidden, a new one inside", indexOutsideTheForm,
       kept(indexOutsideTheForm, 102, {{62, 102}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runOn(Operation::Rebuild, c.input);
    EXPECT_EQ(outcome.file, c.expected) << c.name;
    EXPECT_EQ(outcome.log, kRebuilt) << c.name;
    EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"}) << c.name;
    // The size field at byte 4 counts from byte 8. It is widened through an unsigned type so that
    // a large size would not turn negative in the sum. A form may reach past the file's end, as
    // the 1000-byte ones do, hence no test for equality.
    EXPECT_GE(8 + std::int64_t{static_cast<std::uint32_t>(loadFileInteger(&outcome.file[4]))}, std::ssize(outcome.file))
        << "RIFF form ends before the index or record: " << c.name;

    const Outcome second = runOn(Operation::Rebuild, outcome.file);
    EXPECT_EQ(second.file, outcome.file) << "second rebuild of: " << c.name;
    EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, c.input) << "strip after the rebuild of: " << c.name;
  }
}

// With no chunk to index there is nothing to watch: written data behind unwritten space then
// leaves the file as it is. (One complete chunk in front of it is enough to hide it instead.)
TEST(RebuildIndex, WrittenDataBehindUnwrittenSpaceIsRefusedOnlyWhenNoChunkCanBeIndexed) {
  // The chunk's 20 data bytes end in 16 zeros and run into 40 more, so it is not known to be
  // complete and gives no entry. The 16 bytes of 0x5A behind them are written data that no chunk
  // leads to.
  const Bytes firstChunkIntoTheGap = join({movieHead(5000), chunk("00dc", join({raw({9, 1, 2, 3}), zeros(16)})), zeros(40), Bytes(16, 0x5A)});
  const Outcome outcome = runOn(Operation::Rebuild, firstChunkIntoTheGap);
  EXPECT_EQ(outcome.log,
            (std::vector<std::string>{" Downloaded data behind unwritten space, file not changed.", " Rebuilding index..."}));
  EXPECT_EQ(outcome.file, firstChunkIntoTheGap);
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
}

// A size that is negative or overflows the position would send the walk backwards or out of range.
// These are refusals with a log line, not read errors, which is why the error code stays 0. In the
// last case the data starts at 44, and 44 + 2147483643 lies past 2^31.
TEST(RebuildIndex, SizesThatCannotBeWalkedChangeNothing) {
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"negative size before the movie list",
       join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(-8), text("hdrl"), zeros(40)})},
      {"negative movie chunk size", join({movieHead(100), chunkHeader("01wb", -8), zeros(20)})},
      {"smallest negative movie chunk size", join({movieHead(100), chunkHeader("01wb", INT32_MIN), zeros(20)})},
      {"size that wraps the next position past 2^31", join({movieHead(100), chunkHeader("00dc", INT32_MAX - 4), zeros(20)})},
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
      {"empty path", movieHead(4), "", " No file selected."},
      {"missing file", movieHead(4), "elsewhere/none.avi", " File not found."},
      {"not an AVI file", join({text("RIFF"), le32(4), text("WAVEfmt ")}), "movie.avi", " This is not an AVI file."},
  };
  for (const auto& c : cases) {
    // RebuildIndex is called directly because the path differs from the file written. The relative
    // names depend on the scratch directory being the current one.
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
  // The file ends at 24, right behind the header list, so the search for the movie list runs out
  // of bytes. The announcing line is already logged by then, but no closing line follows.
  const Bytes input = join({text("RIFF"), le32(100), text("AVI "), text("LIST"), le32(4), text("hdrl")});
  const Outcome outcome = runOn(Operation::Rebuild, input);
  EXPECT_EQ(outcome.errorCode, kReadPastEnd);
  EXPECT_EQ(outcome.log, std::vector<std::string>{" Rebuilding index..."});
  EXPECT_EQ(outcome.file, input);
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
}

TEST(RebuildIndex, TemporaryIndexFileInTheCurrentDirectory) {
  const Bytes input = join({movieHead(100), kKeyChunk, chunkHeader("00dc", 20), raw({1})});
  ScratchDir dir;
  const std::string movie = dir.write("movie.avi", input);
  TIndexWork work;
  RecordingLog log;

  // A leftover regular file under the temporary name must not stop the rebuild, and it is gone
  // afterwards together with the temporary index.
  dir.write("$TEMP.IDX", text("an older file of that name"));
  RebuildIndex(work, movie, log);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"movie.avi"});

  const std::string target = dir.write("precious", text("keep"));
  // Writing through the link would replace the contents of its target, so the rebuild has to give
  // up here and leave "precious" as it was.
  std::filesystem::create_symlink(target, "$TEMP.IDX");
  RebuildIndex(work, movie, log);
  EXPECT_EQ(log.lines.front(), " Cannot create temporary index file.");
  EXPECT_EQ(readFile(target), text("keep"));
}

TEST(RebuildIndex, IndexLargerThanOneCopyBlock) {
  Bytes chunks;
  // Each chunk takes 10 bytes. Odd ones start with 9 and get the key frame flag, even ones start
  // with 1 and do not, so misplaced entries in a long index would show.
  for (std::int32_t i = 0; i < 5000; ++i) {
    const Bytes next = chunk("01wb", raw({i % 2 ? 9 : 1, 0}));
    chunks.insert(chunks.end(), next.begin(), next.end());
  }
  const Bytes input = join({movieHead(static_cast<std::int32_t>(4 + chunks.size())), chunks, chunkHeader("00dc", 9), zeros(2)});
  const Outcome outcome = runOn(Operation::Rebuild, input);
  ASSERT_EQ(outcome.log, kRebuilt);
  // Behind the hidden chunk of 10 bytes, and followed by a record of four fields: the RIFF form,
  // 1000 bytes long, ends long before the index and is closed behind the record.
  const std::size_t indexStart = 36 + chunks.size() + 10;
  // The four fields are the hidden chunk's id and size, the movie list's size (50004 becomes
  // 50014) and the form's size.
  const std::size_t recordLength = 8 + 4 * 12 + 32;
  ASSERT_EQ(outcome.file.size(), indexStart + 8 + 5000 * 16 + recordLength);
  EXPECT_EQ(Bytes(outcome.file.begin() + 4, outcome.file.begin() + 8), le32(static_cast<std::int32_t>(outcome.file.size() - 8)));
  EXPECT_EQ(Bytes(outcome.file.begin() + indexStart, outcome.file.begin() + indexStart + 8),
            join({text("idx1"), le32(5000 * 16)}));
  // The last entry is the 16 bytes in front of the record. It belongs to chunk 4999, an odd one,
  // whose offset is 4 + 4999 * 10 = 49994.
  const std::size_t last = outcome.file.size() - recordLength - 16;
  EXPECT_EQ(Bytes(outcome.file.begin() + last, outcome.file.begin() + last + 16),
            join({text("01wb"), le32(0x10), le32(4 + 4999 * 10), le32(2)}));
}

}  // namespace
}  // namespace sembrik
