/*
 * Tests the check command through the command line: it must foretell what a rebuild or strip would
 * do, yet leave the file as it was. The tests write movies into a scratch directory, run check and
 * look at its lines. Some then run rebuild or strip on the same bytes and hold the figures against
 * the result, with readFigures turning check's lines into numbers and fileIntegerAt reading fields
 * of the rebuilt file. There check has to run first, since the other two commands change the file
 * in place.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_run.h"
#include "tests/support/open_dml_movie.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// Reads four bytes, lowest first, so 28 00 00 00 gives 40. Each byte is widened to unsigned before
// its shift, which keeps the shift by 24 out of the sign bit; a set top bit makes the result
// negative. An offset too near the end throws from at().
std::int32_t fileIntegerAt(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes.at(offset + i)} << (8 * i);
  return static_cast<std::int32_t>(value);
}

// The chunks at 36 and 50 are complete and end at 62, so the 11 bytes from there to 73 belong to a
// chunk cut short. The index goes to 74, the next even offset. The list size is 74 - 32 = 42, the
// index takes 8 + 2 * 16 = 40 bytes, and with the 76-byte record the file ends at 74 + 40 + 76 =
// 190. The 12 kept bytes are the 8 under the JUNK header and the 4 of the list's size field.
TEST(CheckCommand, ReportsTheWorkedCaseAndLeavesItByteForByte) {
  ScratchDir dir;
  dir.write("movie.avi", workedCase());
  const CliRun run = runCli({"check", "movie.avi"});
  EXPECT_EQ(run.out, (Lines{
                         "movie.avi: AVI file of 73 bytes.",
                         "movie.avi: Movie list at offset 32, declared size 100.",
                         "movie.avi: Complete chunks: 2, key frames: 1.",
                         "movie.avi: Chunk 00dc: 1, key frames: 1.",
                         "movie.avi: Chunk 01wb: 1, key frames: 0.",
                         "movie.avi: Rebuild would hide 11 bytes in 1 stretch behind JUNK headers, keeping 12 downloaded bytes for the strip.",
                         "movie.avi: Rebuild would write a 40-byte index at offset 74, movie list size 42, file size 190.",
                         "movie.avi: Index present: no, nothing behind the movie list.",
                         "movie.avi: Header counts: no usable header list, a rebuild sets none.",
                         "movie.avi: Rebuild would write a 76-byte restore record behind the index.",
                         "movie.avi: Restore record: none.",
                     }));
  EXPECT_TRUE(run.err.empty());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile("movie.avi"), workedCase());
  // The listing also shows that no temporary index file was left beside the movie.
  EXPECT_EQ(dir.names(), Lines{"movie.avi"});
}

// An AVI 2.0 download cut in its second form: the forms, and an index line whose figures the
// rebuild then bears out.
TEST(CheckCommand, ReportsTheFormsOfAnAviTwoDownloadAndWhatItsRebuildAppends) {
  ScratchDir dir;
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 2, .framesPerForm = 3, .audio = true});
  // Cuts inside the last chunk's id, so not even its header is whole and it cannot count as
  // complete.
  const std::int64_t cut = movie.chunks.back().position + 3;
  const Bytes download(movie.bytes.begin(), movie.bytes.begin() + cut);
  dir.write("movie.avi", download);
  const CliRun run = runCli({"check", "movie.avi"});
  ASSERT_EQ(run.status, 0);
  // Stops the test before the fixed positions below could read past the end of the lines.
  ASSERT_GE(run.out.size(), 9u);
  EXPECT_EQ(run.out[2], "movie.avi: RIFF forms: 1 AVI and 1 AVIX, at offsets 0, " + std::to_string(movie.formStarts[1]) + ".");
  EXPECT_EQ(run.out[3], "movie.avi: Complete chunks: 13, key frames: 11.");
  // Three bytes of the last chunk arrived: the JUNK header hiding them reaches past them.
  const std::string appendAt = std::to_string(movie.chunks.back().position + 8);
  // The two groups catch the size of the indexes and the final file size, which are compared with
  // the rebuilt file further down.
  const std::regex indexLine("movie.avi: Rebuild would write 4 standard indexes, ([0-9]+) bytes at offset " + appendAt +
                             ", file size ([0-9]+)\\.");
  const auto line = std::find_if(run.out.begin(), run.out.end(), [&](const std::string& l) { return std::regex_match(l, indexLine); });
  ASSERT_NE(line, run.out.end());
  // The matches point into the line itself, so the run that owns it has to live as long as figures
  // is read.
  std::smatch figures;
  std::regex_match(*line, figures, indexLine);
  EXPECT_EQ(readFile("movie.avi"), download);

  ASSERT_EQ(runCli({"rebuild", "movie.avi"}).status, 0);
  const Bytes rebuilt = readFile("movie.avi");
  // The size check promised must be exact, not an estimate.
  EXPECT_EQ(std::to_string(rebuilt.size()), figures[2].str());
  // Two standard indexes per form, each of 32 bytes and 8 per chunk: 6 + 5 chunks indexed.
  EXPECT_EQ(figures[1].str(), std::to_string(4 * 32 + 8 * 11));
  const CliRun after = runCli({"check", "movie.avi"});
  // The number of original values is read from the record itself, 16 bytes before the end of the
  // rebuilt file.
  EXPECT_NE(std::find(after.out.begin(), after.out.end(), "movie.avi: Restore record: present, " +
                                                               std::to_string(fileIntegerAt(rebuilt, rebuilt.size() - 16)) +
                                                               " original values."),
            after.out.end());
}

TEST(CheckCommand, SaysWhyAFileIsRefusedAndChangesNothing) {
  // Cutting at 62 keeps just the two complete chunks, and 54 is 62 - 8, the form's size without
  // its own header. A second form of type AVI behind it is what gets the file refused.
  Bytes twoForms = workedCase();
  twoForms.resize(62);
  twoForms = join({text("RIFF"), le32(54), Bytes(twoForms.begin() + 8, twoForms.end()), text("RIFF"), le32(4), text("AVI ")});
  Bytes badChunkSize = workedCase();
  // Offsets 40 and 54 are the size fields of the chunks at 36 and 50. With -1 in both, neither
  // chunk leads on to a next one.
  std::copy_n(le32(-1).begin(), 4, badChunkSize.begin() + 40);
  std::copy_n(le32(-1).begin(), 4, badChunkSize.begin() + 54);
  const std::map<std::string, Bytes> files = {
      {"notavi.avi", notAvi()},       {"avi2.avi", twoForms},           {"bad.avi", badChunkSize},
      {"short.avi", tooShort()},      {"nomovi.avi", withoutMovieList()}, {"movie.avi", workedCase()},
  };
  // Status 1 goes with a file refused for what it is, reported on the normal output, and 2 with an
  // I/O error, reported on the error output. The last case mixes both with a good file: the error
  // in the first does not keep the others from being checked, and the status is 2.
  const struct {
    Lines args;
    Lines out;
    Lines err;
    int status;
  } cases[] = {
      {{"check", "notavi.avi"}, {"notavi.avi: This is not an AVI file."}, {}, 1},
      {{"check", "missing.avi"}, {"missing.avi: File not found."}, {}, 1},
      {{"check", ""}, {": No file selected."}, {}, 1},
      {{"check", "avi2.avi"}, {"avi2.avi: AVI 2.0 files are not supported."}, {}, 1},
      {{"check", "bad.avi"},
       {"bad.avi: AVI file of 73 bytes.", "bad.avi: Invalid chunk size: a rebuild would change nothing."},
       {},
       1},
      {{"check", "short.avi"}, {}, {"short.avi: I/O error 100: Číst za koncem souboru."}, 2},
      {{"check", "nomovi.avi"}, {}, {"nomovi.avi: I/O error 100: Číst za koncem souboru."}, 2},
      {{"check", "short.avi", "notavi.avi", "movie.avi"},
       {"notavi.avi: This is not an AVI file.", "movie.avi: AVI file of 73 bytes."},
       {"short.avi: I/O error 100: Číst za koncem souboru."},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ScratchDir dir;
    // All six files are written for each case, so that a change to one the command was not asked
    // about would show as well.
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
    const CliRun run = runCli(c.args);
    // Only the leading lines are compared, as many as the case lists, so a good file needs just
    // its first line here. The error lines below are compared whole.
    EXPECT_EQ(Lines(run.out.begin(), run.out.begin() + std::min(run.out.size(), c.out.size())), c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(name), bytes) << name;
    // The count would differ if a run left a file behind or created the missing one.
    EXPECT_EQ(dir.names().size(), files.size());
  }

  // The rebuild agrees that the bad chunk size stops it before any change.
  ScratchDir dir;
  // Starts in a new directory because the cases above had their own, each gone with its scope.
  dir.write("bad.avi", badChunkSize);
  EXPECT_EQ(runCli({"rebuild", "bad.avi"}).out.back(), "bad.avi: Invalid chunk size, file not changed.");
  EXPECT_EQ(readFile("bad.avi"), badChunkSize);
}

// The figures of a check, read back from its lines.
struct CheckFigures {
  // Figures that start at -1 come from lines the tests rely on, so a line that was not recognised
  // stays visible as a negative number. Those that start at 0 belong to lines check may leave out,
  // where nothing hidden or no record is the right reading.
  std::int64_t completeChunks = -1;
  std::int64_t keyFrames = -1;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> perId;  // count, key frames
  std::int64_t hiddenBytes = 0;
  std::int64_t hiddenStretches = 0;
  std::int64_t keptBytes = 0;
  std::int64_t indexSize = -1;
  std::int64_t indexOffset = -1;
  std::int64_t moviSize = -1;
  std::int64_t fileSize = -1;
  // Set by either form of the index line: the number of bytes, or 0 when nothing stands behind the
  // movie list.
  std::int64_t behind = -1;
  std::int64_t recordSize = 0;
};

// Each line is matched whole against one pattern after another, and a line that fits none is
// skipped. The patterns name movie.avi, so lines about another file leave the figures at their
// defaults.
CheckFigures readFigures(const Lines& lines) {
  // The patterns are static so that they are compiled once, not again for each case.
  static const std::regex complete(R"(movie\.avi: Complete chunks: (\d+), key frames: (\d+)\.)");
  static const std::regex perId(R"(movie\.avi: Chunk (\S+): (\d+), key frames: (\d+)\.)");
  static const std::regex hide(
      R"(movie\.avi: Rebuild would hide (\d+) bytes in (\d+) stretch(es)? behind JUNK headers, keeping (\d+) downloaded bytes for the strip\.)");
  static const std::regex record(R"(movie\.avi: Rebuild would write a (\d+)-byte restore record behind the index\.)");
  static const std::regex index(
      R"(movie\.avi: Rebuild would write a (\d+)-byte index at offset (\d+), movie list size (\d+), file size (\d+)\.)");
  static const std::regex present(R"(movie\.avi: Index present: (\d+) bytes behind the movie list\.)");
  CheckFigures figures;
  std::smatch m;
  for (const std::string& line : lines) {
    if (std::regex_match(line, m, complete)) {
      figures.completeChunks = std::stoll(m[1]);
      figures.keyFrames = std::stoll(m[2]);
    } else if (std::regex_match(line, m, perId)) {
      figures.perId[m[1]] = {std::stoll(m[2]), std::stoll(m[3])};
    } else if (std::regex_match(line, m, hide)) {
      figures.hiddenBytes = std::stoll(m[1]);
      figures.hiddenStretches = std::stoll(m[2]);
      // Group 3 is the optional plural ending of "stretches", so the kept bytes are in group 4.
      figures.keptBytes = std::stoll(m[4]);
    } else if (std::regex_match(line, m, record)) {
      figures.recordSize = std::stoll(m[1]);
    } else if (std::regex_match(line, m, index)) {
      figures.indexSize = std::stoll(m[1]);
      figures.indexOffset = std::stoll(m[2]);
      figures.moviSize = std::stoll(m[3]);
      figures.fileSize = std::stoll(m[4]);
    } else if (std::regex_match(line, m, present)) {
      figures.behind = std::stoll(m[1]);
    } else if (line == "movie.avi: Index present: no, nothing behind the movie list.") {
      figures.behind = 0;
    }
  }
  return figures;
}

TEST(CheckCommand, FiguresAgreeWithWhatAFollowingRebuildAndStripDo) {
  // The inputs cover the ways a list can end: inside a chunk, at a chunk boundary, before the
  // first complete chunk, or with an index already behind it. The old index has its two flags
  // swapped, so a rebuild that copied them instead of judging the chunks anew would fail the tally
  // at the end.
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"worked case, cut inside a chunk", workedCase()},
      {"rebuilt, an index behind the list", rebuiltWorkedCase()},
      {"old index with wrong flags and a tail",
       join({movieHead(30), keyChunk(), audioChunk(), idx1({{"00dc", 0, 4, 5}, {"01wb", 0x10, 18, 4}}),
             text("JUNKtail")})},
      {"data ends at a chunk boundary: the file grows", join({movieHead(5000), keyChunk(), audioChunk()})},
      {"first chunk incomplete", join({movieHead(5000), chunkHeader("00dc", 50), raw({9, 1})})},
      {"nested list and several ids",
       join({movieHead(100), list("rec ", keyChunk()), keyChunk(), audioChunk(), keyChunk(), chunk("JUNK", zeros(3)),
             chunkHeader("00dc", 5000), zeros(10)})},
      {"form ending at the download's end, cut inside a chunk",
       riffAvi(join({list("hdrl", {}), chunkHeader("LIST", 100), text("movi"), keyChunk(), chunkHeader("00dc", 50), raw({9})}))},
      {"form ending at the end of the whole declared list",
       riffAvi(join({list("hdrl", {}), list("movi", join({keyChunk(), audioChunk()}))}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("movie.avi", c.input);
    const CliRun check = runCli({"check", "movie.avi"});
    ASSERT_EQ(check.status, 0);
    ASSERT_EQ(readFile("movie.avi"), c.input);
    const CheckFigures figures = readFigures(check.out);
    // A negative value means that the line was missing or worded differently, and the comparisons
    // below would then be meaningless.
    ASSERT_GE(figures.fileSize, 0);
    ASSERT_GE(figures.behind, 0);

    // Strip works on a copy, because the rebuild further down needs movie.avi as check saw it.
    dir.write("copy.avi", c.input);
    const CliRun strip = runCli({"strip", "copy.avi"});
    // What check counts behind the list is just what strip takes off; with nothing there, strip
    // has to report that it found no index.
    if (figures.behind > 0) {
      EXPECT_EQ(strip.out.back(), "copy.avi: Done.");
      EXPECT_EQ(static_cast<std::int64_t>(readFile("copy.avi").size()), std::ssize(c.input) - figures.behind);
    } else {
      EXPECT_EQ(strip.out.back(), "copy.avi: Unexpected end of file, index not found.");
    }

    const CliRun rebuild = runCli({"rebuild", "movie.avi"});
    ASSERT_EQ(rebuild.out.back(), "movie.avi: Done.");
    const Bytes after = readFile("movie.avi");
    EXPECT_EQ(std::ssize(after), figures.fileSize);
    // In these inputs the list header stands at 24, so its size field is at 28 and the first chunk
    // at 36.
    EXPECT_EQ(fileIntegerAt(after, 28), figures.moviSize);
    // What the rebuild takes as the download: the file, or what the strip gave back from a record.
    const bool recorded = std::find(check.out.begin(), check.out.end(), "movie.avi: Restore record: none.") == check.out.end();
    const Bytes download = recorded ? readFile("copy.avi") : c.input;
    // Each hidden stretch begins with a JUNK header whose downloaded bytes the record keeps; the
    // index follows the download, at most a JUNK header's length behind it.
    std::int64_t junkHeaders = 0;
    std::int64_t downloadedHeaderBytes = 0;
    // Chunks start at even offsets, so steps of two from the first chunk miss no header. A JUNK id
    // that the download already had at the same place is not counted, as in the case with a JUNK
    // chunk of its own. The length test comes first, so an id past the download's end is never
    // read.
    for (std::size_t at = 36; at + 8 <= static_cast<std::size_t>(figures.indexOffset); at += 2) {
      const bool junk = Bytes(after.begin() + at, after.begin() + at + 4) == text("JUNK");
      if (junk && (at + 4 > download.size() || Bytes(download.begin() + at, download.begin() + at + 4) != text("JUNK"))) {
        ++junkHeaders;
        // A header covers 8 bytes, but only those that were downloaded count. In the worked case
        // 73 - 62 = 11 is limited to 8; with three bytes left it would be 3, and a header wholly
        // behind the download gives 0.
        downloadedHeaderBytes += std::clamp<std::int64_t>(std::ssize(download) - static_cast<std::int64_t>(at), 0, 8);
      }
    }
    EXPECT_EQ(junkHeaders, figures.hiddenStretches);
    // A form that ended before the rebuilt file is closed at its end; the record keeps its size too.
    const bool formClosed = fileIntegerAt(after, 4) != fileIntegerAt(download, 4);
    if (formClosed) {
      // The size field leaves out the form's own 8-byte header.
      EXPECT_EQ(fileIntegerAt(after, 4), std::ssize(after) - 8);
    }
    // The form must reach at least to the end of the file. Its size is read as unsigned, so that
    // one with the top bit set counts as large and not as negative, and widened so that adding 8
    // cannot wrap.
    EXPECT_GE(std::int64_t{static_cast<std::uint32_t>(fileIntegerAt(after, 4))} + 8, std::ssize(after));
    // The JUNK headers' downloaded bytes, the movie list's size field and the form's.
    if (figures.hiddenStretches > 0) {
      // For the worked case this is 8 + 4 + 0 = 12, as its form is left open.
      EXPECT_EQ(figures.keptBytes, downloadedHeaderBytes + 4 + (formClosed ? 4 : 0));
      EXPECT_GT(figures.keptBytes, 0);
      // The worked case has its index at 74 for 73 downloaded bytes. The furthest it can go is a
      // whole JUNK header behind the last byte.
      EXPECT_GE(figures.indexOffset, std::ssize(download));
      EXPECT_LE(figures.indexOffset, std::ssize(download) + 8);
      EXPECT_GT(figures.recordSize, 0);
    }
    const auto at = static_cast<std::size_t>(figures.indexOffset);
    // The index has an 8-byte header and 16 bytes per chunk. These checks are fatal because the
    // loop below walks the file by these figures.
    ASSERT_EQ(figures.indexSize, 8 + 16 * figures.completeChunks);
    ASSERT_EQ(std::ssize(after), figures.indexOffset + figures.indexSize + figures.recordSize);
    EXPECT_EQ(Bytes(after.begin() + at, after.begin() + at + 4), text("idx1"));
    // The index's own size field leaves out its 8-byte header, so it holds 32 for the worked
    // case's 40 bytes.
    EXPECT_EQ(fileIntegerAt(after, at + 4), figures.indexSize - 8);

    std::map<std::string, std::pair<std::int64_t, std::int64_t>> indexed;
    std::int64_t keyFrames = 0;
    // An entry holds the id at 0 and the flags at 4. Tallying them from the rebuilt file gives a
    // count per id that owes nothing to check's own lines.
    for (std::size_t entry = at + 8; entry < at + static_cast<std::size_t>(figures.indexSize); entry += 16) {
      const bool key = fileIntegerAt(after, entry + 4) == 0x10;
      // A new id starts with both counts at zero, and key adds 0 or 1.
      auto& tally = indexed[std::string(after.begin() + entry, after.begin() + entry + 4)];
      ++tally.first;
      tally.second += key;
      keyFrames += key;
    }
    EXPECT_EQ(indexed, figures.perId);
    EXPECT_EQ(keyFrames, figures.keyFrames);
  }
}

// The lines a check adds about the header counts and the restore record.
Lines countLines(const Lines& out) {
  Lines lines;
  for (const std::string& line : out) {
    // Each line has to carry the file name in front; substr throws on one shorter than that
    // prefix.
    const std::string_view text = std::string_view(line).substr(std::string_view("movie.avi: ").size());
    if (text.starts_with("Header") || text.starts_with("Stream") || text.starts_with("OpenDML") ||
        text.starts_with("Restore") || text.ends_with("restore record behind the index.")) {
      // Copied because the view points into the lines passed in, while the result has to stand
      // alone. The order is kept, so a comparison also covers the order of the lines.
      lines.push_back(std::string(text));
    }
  }
  return lines;
}

TEST(CheckCommand, ShowsTheHeaderCountsAndTheRestoreRecordAsARebuildAndAStripLeaveThem) {
  // The headers claim 9 frames, but just one video chunk is complete, so a rebuild would set 1.
  // The audio length becomes 2 although there is one audio chunk, as its 4 bytes make two units of
  // 2. The last chunk has 3 of its 20 bytes and is hidden.
  const Bytes download = riffAvi(join({list("hdrl", join({mainHeader(9), countedStreamList("vids", 9, 0),
                                                           countedStreamList("auds", 40, 2), openDmlList(9)})),
                                       text("LIST"), le32(100), text("movi"), keyChunk(), audioChunk(),
                                       chunkHeader("00dc", 20), raw({1, 2, 3})}));
  const Lines beforeRebuild = {
      "Header total frames: 9, a rebuild would set 1.",
      "Stream 0 (vids) length: 9, a rebuild would set 1.",
      "Stream 1 (auds) length: 40, a rebuild would set 2.",
      "OpenDML total frames: 9, a rebuild would set 1.",
      "Rebuild would write a 136-byte restore record behind the index.",
      "Restore record: none.",
  };
  // The rebuilt file is inspected as the download its record gives back, as a rebuild takes it.
  const Lines afterRebuild = {
      "Header total frames: 9, a rebuild would set 1.",
      "Stream 0 (vids) length: 9, a rebuild would set 1.",
      "Stream 1 (auds) length: 40, a rebuild would set 2.",
      "OpenDML total frames: 9, a rebuild would set 1.",
      "Rebuild would write a 136-byte restore record behind the index.",
      "Restore record: present, 8 original values.",
  };
  ScratchDir dir;
  dir.write("movie.avi", download);
  EXPECT_EQ(countLines(runCli({"check", "movie.avi"}).out), beforeRebuild);
  ASSERT_EQ(runCli({"rebuild", "movie.avi"}).out.back(), "movie.avi: Done.");
  const Bytes rebuilt = readFile("movie.avi");
  const CliRun check = runCli({"check", "movie.avi"});
  EXPECT_EQ(countLines(check.out), afterRebuild);
  // The cut leaves the download at an odd length, so the index starts one byte behind it. The list
  // size counts from the list's type at offset 516, which is why 516 is taken off the index
  // offset.
  const std::string sizes = "movie.avi: Rebuild would write a 40-byte index at offset " +
                            std::to_string(download.size() + 1) + ", movie list size " +
                            std::to_string(download.size() + 1 - 516) + ", file size " + std::to_string(rebuilt.size()) + ".";
  EXPECT_NE(std::find(check.out.begin(), check.out.end(), sizes), check.out.end()) << "the record counts in the file size";
  // This counts the pad byte, the 40-byte index and the 136-byte record, 177 bytes in all.
  const std::string behind =
      "movie.avi: Index present: " + std::to_string(rebuilt.size() - download.size()) + " bytes behind the movie list.";
  EXPECT_NE(std::find(check.out.begin(), check.out.end(), behind), check.out.end());

  ASSERT_EQ(runCli({"strip", "movie.avi"}).out.back(), "movie.avi: Done.");
  // Sizes, header counts and the bytes under the JUNK header must all come back, so the whole file
  // is compared, and check has to say again what it said at first.
  EXPECT_EQ(readFile("movie.avi"), download);
  EXPECT_EQ(countLines(runCli({"check", "movie.avi"}).out), beforeRebuild);
}

// Ids no movie list holds are damage, never chunks: with nothing chaining behind them the file is refused.
TEST(CheckCommand, NeverReportsIdsNoMovieListHolds) {
  ScratchDir dir;
  // The first literal is split because "\01" would be read as a single octal escape. Its length is
  // given because the leading zero byte would otherwise end the string at once.
  dir.write("movie.avi", join({movieHead(100), chunk(std::string_view("\0" "1wb", 4), raw({1, 2})),
                               chunk("a\\b\x7F", raw({9, 7})), zeros(3)}));
  const CliRun run = runCli({"check", "movie.avi"});
  EXPECT_TRUE(std::none_of(run.out.begin(), run.out.end(), [](const std::string& line) {
    return line.starts_with("movie.avi: Chunk ");
  }));
}

TEST(CheckCommand, WorksOnAReadOnlyFileThatARebuildCannotOpen) {
  ScratchDir dir;
  const std::string path = dir.write("movie.avi", workedCase());
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Lets another user enter the directory and read the movie without being able to write there.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string whyNot;
  // Permission bits do not hold root back, so the commands need a user whom they bind. Where none
  // can be had, the test is skipped with the reason.
  const std::optional<RunAs> user = userWhoCannotWrite(path, whyNot);
  if (!user) GTEST_SKIP() << whyNot;
  EXPECT_EQ(runCli({"rebuild", "movie.avi"}, user).out,
            Lines{"movie.avi: Cannot open the file for writing: Permission denied."});
  const CliRun check = runCli({"check", "movie.avi"}, user);
  EXPECT_EQ(check.status, 0);
  ASSERT_FALSE(check.out.empty());
  EXPECT_EQ(check.out[0], "movie.avi: AVI file of 73 bytes.");
  // Being unable to write does not fail the check: the status stays 0, and the obstacle is told in
  // the last line.
  EXPECT_EQ(check.out.back(), "movie.avi: Rebuild could not open the file for writing: Permission denied.");
}

// A download created at full size: one chunk, unwritten space to the 32 KiB point of the piece
// grid, then what stands behind it.
Bytes fullSizeDownload(const Bytes& behindTheGap) {
  // The first chunk starts at file offset 36 and ends at 36 + 8 + 20000 = 20044. The 12724 zeros
  // then fill up to 32768, so behindTheGap starts right on the grid point.
  const Bytes movie = join({chunk("00dc", Bytes(20000, 0x11)), zeros(32768 - 20044), behindTheGap});
  // The header list has size 4, just its type, which is why check finds no usable header list in
  // these files.
  return join({text("RIFF"), le32(static_cast<std::int32_t>(movie.size()) + 32), text("AVI "), text("LIST"), le32(4),
               text("hdrl"), text("LIST"), le32(static_cast<std::int32_t>(movie.size()) + 4), text("movi"), movie});
}

TEST(CheckCommand, ReportsTheUnwrittenSpaceOfAFullSizeDownload) {
  ScratchDir dir;
  // Two whole chunks stand behind the gap, so the walk can be taken up again there and all three
  // chunks are indexed.
  const Bytes resumed = fullSizeDownload(join({chunk("01wb", Bytes(1000, 0x22)), chunk("00dc", Bytes(1000, 0x33))}));
  // Bytes of 0x44 read as an id and a size far beyond the file, so no chunk can be found behind
  // the gap.
  const Bytes unexplained = fullSizeDownload(Bytes(2000, 0x44));
  dir.write("resumed.avi", resumed);
  dir.write("unexplained.avi", unexplained);
  const CliRun run = runCli({"check", "resumed.avi", "unexplained.avi"});
  // In the first file just the gap is hidden, and the index takes 8 + 3 * 16 = 56 bytes. In the
  // second the 2000 bytes behind the gap go with it, 12724 + 2000 = 14724, which leaves one chunk
  // and a 24-byte index. No chunk begins with 0x09, so there are no key frames.
  EXPECT_EQ(run.out, (Lines{
                         "resumed.avi: AVI file of 34784 bytes.",
                         "resumed.avi: Movie list at offset 32, declared size 34752.",
                         "resumed.avi: Written regions: 2, unwritten space: 12724 bytes in 1 gap, the first at offset 20044.",
                         "resumed.avi: Complete chunks: 3, key frames: 0.",
                         "resumed.avi: Chunk 00dc: 2, key frames: 0.",
                         "resumed.avi: Chunk 01wb: 1, key frames: 0.",
                         "resumed.avi: Rebuild would hide 12724 bytes in 1 stretch behind JUNK headers, keeping 16 downloaded bytes for the strip.",
                         "resumed.avi: Rebuild would write a 56-byte index at offset 34784, movie list size 34752, file size 34928.",
                         "resumed.avi: Index present: no, nothing behind the movie list.",
                         "resumed.avi: Header counts: no usable header list, a rebuild sets none.",
                         "resumed.avi: Rebuild would write a 88-byte restore record behind the index.",
                         "resumed.avi: Restore record: none.",
                         "unexplained.avi: AVI file of 34768 bytes.",
                         "unexplained.avi: Movie list at offset 32, declared size 34736.",
                         "unexplained.avi: Written regions: 1, unwritten space: 12724 bytes in 1 gap, the first at offset 20044.",
                         "unexplained.avi: Complete chunks: 1, key frames: 0.",
                         "unexplained.avi: Chunk 00dc: 1, key frames: 0.",
                         "unexplained.avi: Rebuild would hide 14724 bytes in 1 stretch behind JUNK headers, keeping 16 downloaded bytes for the strip.",
                         "unexplained.avi: Rebuild would write a 24-byte index at offset 34768, movie list size 34736, file size 34880.",
                         "unexplained.avi: Index present: no, nothing behind the movie list.",
                         "unexplained.avi: Header counts: no usable header list, a rebuild sets none.",
                         "unexplained.avi: Rebuild would write a 88-byte restore record behind the index.",
                         "unexplained.avi: Restore record: none.",
                     }));
  EXPECT_EQ(run.status, 0);
  // Both files are compared whole, so the zeros of the gap must be untouched too.
  EXPECT_EQ(readFile("resumed.avi"), resumed);
  EXPECT_EQ(readFile("unexplained.avi"), unexplained);
}

}  // namespace
}  // namespace sembrik
