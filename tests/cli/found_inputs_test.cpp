// The inputs that once broke the engine, run through the command line one step after another on
// the same file, as a user repairing, stripping and checking it would.

#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/found_inputs.h"
#include "tests/support/kept_download.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// One run within a case: the arguments, then the exact stdout and status expected. Stderr has no
// field, because it must stay empty in each step.
struct Step {
  Lines args;
  Lines out;
  int status;
};

// The input of the movie list at 20 that a continued download extended, rebuilt: its index
// behind the data the download appended, the movie list's and the RIFF form's downloaded sizes in
// a record behind it, the form closed behind the record.
Bytes rebuiltJunkBehindTheDeclaredEnd() {
  // Offsets count from 20, where the list's content starts with the four bytes of movi. The first
  // chunk is therefore at 4, and with 8 bytes of header and 2 of data each, the next two are at 14
  // and 24 and the data ends at 20 + 34 = 54. JUNK gets an entry like the stream chunks. Three
  // entries of 16 bytes behind an 8-byte header make the 56-byte index that check announces for
  // this input.
  return indexAtDownloadEnd(junkBehindTheDeclaredEnd(), 20, idx1({{"00dc", 0x10, 4, 2}, {"JUNK", 0, 14, 2}, {"01wb", 0, 24, 2}}));
}

// Takes each input through its steps on a single m.avi, so a step meets the file as the step
// before it left it, and changing the order of steps changes what they must print. Messages and
// status are compared after each step, the bytes of the file after the last one.
TEST(FoundInputs, EachStepSaysWhatItDoesAndKeepsTheDownloadedData) {
  // A rebuild that hides damage prints one more line between these two, so the case with the
  // negative size spells its lines out.
  const Lines rebuildDone = {"m.avi: Rebuilding index...", "m.avi: Done."};
  const Lines stripDone = {"m.avi: Stripping index...", "m.avi: Done."};
  // Kept in a variable because it is both the input and the expected final file: a rebuild
  // followed by a strip must give back the same bytes.
  const Bytes recList = recListBehindTheDeclaredEnd();
  // Strip announces itself before it finds that there is no index. It then ends with status 1, and
  // the file stays as it was.
  const Lines stripNotFound = {"m.avi: Stripping index...", "m.avi: Unexpected end of file, index not found."};
  const Bytes zeroRun = zeroRunInAWrittenBlock();
  // The zeros between the chunks are hidden behind a JUNK header; the record keeps its downloaded
  // bytes, the movie list's size field, which the rebuild sets to the data present, and the RIFF
  // form's, which it sets to close the form behind the record.
  const auto zeroRunCheck = [](std::int64_t fileSize, std::int32_t declaredSize, const char* indexPresent,
                               const char* record) {
    // The movie list starts at 96 and holds 484 bytes, so the index goes to 580. Five chunks make
    // it 8 + 5 * 16 = 88 bytes, and the 88-byte record behind it ends the file at 756. These
    // figures hold before and after the rebuild, because another rebuild replaces the index and
    // record instead of adding to them. The sizes and lines that do differ are passed in; the 176
    // bytes found behind the list are the index and record together.
    return Lines{"m.avi: AVI file of " + std::to_string(fileSize) + " bytes.",
                 "m.avi: Movie list at offset 96, declared size " + std::to_string(declaredSize) + ".",
                 "m.avi: Written regions: 2, unwritten space: 40 bytes in 1 gap, the first at offset 208.",
                 "m.avi: Complete chunks: 5, key frames: 0.", "m.avi: Chunk 00dc: 3, key frames: 0.",
                 "m.avi: Chunk 01wb: 2, key frames: 0.",
                 "m.avi: Rebuild would hide 40 bytes in 1 stretch behind JUNK headers, keeping 16 downloaded bytes for the strip.",
                 "m.avi: Rebuild would write a 88-byte index at offset 580, movie list size 484, file size 756.",
                 indexPresent, "m.avi: Rebuild would write a 88-byte restore record behind the index.", record};
  };
  // The announced sizes add up in each check: for the rec list, data up to 66, a 40-byte index and
  // a 44-byte record give 150. The record takes 44 bytes where nothing is hidden and 88 where one
  // stretch is. The file cut to 53 bytes gets its index at 54, since chunks start at even offsets.
  const struct {
    const char* name;
    Bytes input;
    // The first case rebuilds twice but strips once. Its input can come back only if the second
    // rebuild keeps the original values from the first one's record, instead of recording the
    // rebuilt ones as original.
    std::vector<Step> steps;
    // What m.avi must hold after the last step: the input again where the case ends in a
    // successful strip or never changed the file, the rebuilt form where it ends in a rebuild.
    Bytes file;
  } cases[] = {
      {"an index entry with the id RIFF: the rebuilt file is taken again",
       riffIdInTheNewIndex(),
       {{{"rebuild", "m.avi"}, rebuildDone, 0},
        {{"check", "m.avi"},
         {"m.avi: AVI file of 178 bytes.", "m.avi: Movie list at offset 20, declared size 46.",
          "m.avi: Complete chunks: 1, key frames: 1.", "m.avi: Chunk RIFF: 1, key frames: 1.",
          "m.avi: Rebuild would hide 26 bytes in 1 stretch behind JUNK headers, keeping 16 downloaded bytes for the strip.",
          "m.avi: Rebuild would write a 24-byte index at offset 66, movie list size 46, file size 178.",
          "m.avi: Index present: 112 bytes behind the movie list.",
          "m.avi: Header counts: no usable header list, a rebuild sets none.",
          "m.avi: Rebuild would write a 88-byte restore record behind the index.",
          "m.avi: Restore record: present, 4 original values."},
         0},
        {{"rebuild", "m.avi"}, rebuildDone, 0},
        {{"strip", "m.avi"}, stripDone, 0}},
       riffIdInTheNewIndex()},
      {"JUNK and a stream chunk behind the declared end",
       junkBehindTheDeclaredEnd(),
       {{{"check", "m.avi"},
         {"m.avi: AVI file of 54 bytes.", "m.avi: Movie list at offset 20, declared size 14.",
          "m.avi: Complete chunks: 3, key frames: 1.", "m.avi: Chunk 00dc: 1, key frames: 1.", "m.avi: Chunk JUNK: 1, key frames: 0.",
          "m.avi: Chunk 01wb: 1, key frames: 0.", "m.avi: Rebuild would hide nothing.",
          "m.avi: Rebuild would write a 56-byte index at offset 54, movie list size 34, file size 154.",
          "m.avi: Index present: no, nothing behind the movie list.",
          "m.avi: Header counts: no usable header list, a rebuild sets none.",
          "m.avi: Rebuild would write a 44-byte restore record behind the index.", "m.avi: Restore record: none."},
         0},
        {{"strip", "m.avi"}, stripNotFound, 1},
        {{"rebuild", "m.avi"}, rebuildDone, 0}},
       rebuiltJunkBehindTheDeclaredEnd()},
      {"the same cut inside its last chunk",
       junkBehindTheDeclaredEndCutShort(),
       {{{"strip", "m.avi"}, stripNotFound, 1},
        {{"check", "m.avi"},
         {"m.avi: AVI file of 53 bytes.", "m.avi: Movie list at offset 20, declared size 14.",
          "m.avi: Complete chunks: 2, key frames: 1.", "m.avi: Chunk 00dc: 1, key frames: 1.", "m.avi: Chunk JUNK: 1, key frames: 0.",
          "m.avi: Rebuild would hide 9 bytes in 1 stretch behind JUNK headers, keeping 16 downloaded bytes for the strip.",
          "m.avi: Rebuild would write a 40-byte index at offset 54, movie list size 34, file size 182.",
          "m.avi: Index present: no, nothing behind the movie list.",
          "m.avi: Header counts: no usable header list, a rebuild sets none.",
          "m.avi: Rebuild would write a 88-byte restore record behind the index.", "m.avi: Restore record: none."},
         0}},
       junkBehindTheDeclaredEndCutShort()},
      {"a rec list behind the declared end",
       recList,
       {{{"rebuild", "m.avi"}, rebuildDone, 0},
        {{"check", "m.avi"},
         {"m.avi: AVI file of 150 bytes.", "m.avi: Movie list at offset 20, declared size 46.",
          "m.avi: Complete chunks: 2, key frames: 1.", "m.avi: Chunk 00dc: 1, key frames: 1.", "m.avi: Chunk LIST: 1, key frames: 0.",
          "m.avi: Rebuild would hide nothing.",
          "m.avi: Rebuild would write a 40-byte index at offset 66, movie list size 46, file size 150.",
          "m.avi: Index present: 84 bytes behind the movie list.",
          "m.avi: Header counts: no usable header list, a rebuild sets none.",
          "m.avi: Rebuild would write a 44-byte restore record behind the index.",
          "m.avi: Restore record: present, 2 original values."},
         0},
        {{"strip", "m.avi"}, stripDone, 0}},
       recList},
      // The negative size is damage: the walk goes on at the chunks inside the list.
      {"a rec list of negative size behind the declared end, as one inside the list",
       recListOfNegativeSizeBehindTheDeclaredEnd(),
       {{{"check", "m.avi"},
         {"m.avi: AVI file of 56 bytes.", "m.avi: Movie list at offset 20, declared size 14.",
          "m.avi: Damage: 1 stretch of 12 bytes at offset 34; the walk goes on behind it.",
          "m.avi: Complete chunks: 2, key frames: 1.", "m.avi: Chunk 00dc: 1, key frames: 1.",
          "m.avi: Chunk 01wb: 1, key frames: 0.",
          "m.avi: Rebuild would hide 12 bytes in 1 stretch behind JUNK headers, keeping 16 downloaded bytes for the strip.",
          "m.avi: Rebuild would write a 40-byte index at offset 56, movie list size 36, file size 184.",
          "m.avi: Index present: no, nothing behind the movie list.",
          "m.avi: Header counts: no usable header list, a rebuild sets none.",
          "m.avi: Rebuild would write a 88-byte restore record behind the index.", "m.avi: Restore record: none."},
         0},
        {{"rebuild", "m.avi"},
         {"m.avi: Rebuilding index...",
          "m.avi: Damaged data hidden: 12 bytes in 1 stretch, the first at offset 34; the movie goes on behind it.",
          "m.avi: Done."},
         0},
        {{"strip", "m.avi"}, stripDone, 0}},
       recListOfNegativeSizeBehindTheDeclaredEnd()},
      {"zeros inside a written block of the grid: a gap of as many bytes, crossed by the rebuild",
       zeroRun,
       {{{"check", "m.avi"},
         zeroRunCheck(580, 1484, "m.avi: Index present: no, nothing behind the movie list.", "m.avi: Restore record: none."), 0},
        {{"rebuild", "m.avi"}, rebuildDone, 0},
        {{"check", "m.avi"},
         zeroRunCheck(756, 484, "m.avi: Index present: 176 bytes behind the movie list.",
                      "m.avi: Restore record: present, 4 original values."), 0},
        {{"strip", "m.avi"}, stripDone, 0}},
       zeroRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, since they share the name m.avi.
    ScratchDir dir;
    dir.write("m.avi", c.input);
    // A mismatch does not end the loop, so one wrong step can make later ones fail too; the first
    // failure reported is the one to look at.
    for (const Step& step : c.steps) {
      const CliRun run = runCli(step.args);
      // The trace names the case but not the step, so the command is added to the message.
      EXPECT_EQ(run.out, step.out) << step.args.front();
      EXPECT_TRUE(run.err.empty()) << step.args.front();
      EXPECT_EQ(run.status, step.status) << step.args.front();
    }
    // In the case cut inside its last chunk, strip finds no index and check just reports, so this
    // also shows that neither of them alters the file.
    EXPECT_EQ(readFile("m.avi"), c.file);
    // A temporary index left in the directory would appear here as a second name.
    EXPECT_EQ(dir.names(), Lines{"m.avi"});
  }
}

}  // namespace
}  // namespace sembrik
