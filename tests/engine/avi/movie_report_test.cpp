#include <tuple>

#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/open_dml_movie.h"
#include "tests/support/operation_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;
using Verdict = MovieReport::Verdict;

const Bytes kWorkedCase = join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(4), text("hdrl"),
                                text("LIST"), le32(100), text("movi"), chunk("00dc", raw({9, 1, 2, 3, 4})),
                                chunk("01wb", raw({0xFF, 0xFB, 0x90, 0})), chunkHeader("00dc", 20), raw({1, 2, 3})});

MovieReport inspect(const Bytes& input, const std::string& name = "movie.avi", FileSystem& files = systemFileSystem()) {
  ScratchDir dir;
  dir.write("movie.avi", input);
  TIndexWork work(files);
  MovieReport report = InspectMovie(work, name);
  EXPECT_EQ(readFile("movie.avi"), input);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"movie.avi"});
  return report;
}

TEST(InspectMovie, ReportsWhatARebuildWouldDoWithoutChangingTheFile) {
  const MovieReport report = inspect(kWorkedCase);
  EXPECT_EQ(report.verdict, Verdict::Inspected);
  EXPECT_EQ(report.fileSize, 73);
  EXPECT_EQ(report.moviBase, 32);
  EXPECT_EQ(report.declaredMoviSize, 100);
  ASSERT_EQ(report.chunkKinds.size(), 2u);
  EXPECT_EQ(std::string(report.chunkKinds[0].id.data(), 4), "00dc");
  EXPECT_EQ(report.chunkKinds[0].count, 1);
  EXPECT_EQ(report.chunkKinds[0].keyFrames, 1);
  EXPECT_EQ(std::string(report.chunkKinds[1].id.data(), 4), "01wb");
  EXPECT_EQ(report.chunkKinds[1].keyFrames, 0);
  EXPECT_EQ(report.completeChunks, 2);
  EXPECT_EQ(report.keyFrames, 1);
  // The incomplete chunk [62, 73) is hidden up to 74, the index and the record follow.
  EXPECT_EQ(report.hiddenStretches, 1);
  EXPECT_EQ(report.hiddenBytes, 11);
  EXPECT_EQ(report.keptBytes, 12);  // its header's 8 bytes and the movie list's size field
  EXPECT_EQ(report.newMoviSize, 42);
  EXPECT_EQ(report.indexSize, 40);
  EXPECT_EQ(report.recordSize, 8 + 3 * 12 + 32);
  EXPECT_EQ(report.bytesBehindMovieList, 0);

  const Outcome rebuilt = runOn(Operation::Rebuild, kWorkedCase);
  EXPECT_EQ(std::ssize(rebuilt.file), 74 + report.indexSize + report.recordSize);

  // A rebuilt file is looked at as the download its record gives back, as a rebuild would take it.
  const MovieReport again = inspect(rebuilt.file);
  EXPECT_EQ(again.completeChunks, 2);
  EXPECT_EQ(again.hiddenStretches, 1);
  EXPECT_EQ(again.newMoviSize, 42);
  EXPECT_EQ(again.restoreRecordFields, 3);
  EXPECT_EQ(again.fileSize, std::ssize(rebuilt.file));
  EXPECT_EQ(again.bytesBehindMovieList, std::ssize(rebuilt.file) - 73);
}

// What the walk of a look found; the size field it reports is the one the file holds now.
auto walkedFacts(const MovieReport& r) {
  return std::tuple(r.verdict, r.completeChunks, r.keyFrames, r.hiddenStretches, r.hiddenBytes, r.keptBytes,
                    r.newMoviSize, r.indexSize, r.recordSize, r.damage.stretches, r.damage.bytes, r.formStarts,
                    r.standardIndexes, r.appendAt, r.fileSizeAfter);
}

// Read mapped, the pages that hold the fields a rebuild wrote show the originals, as read by blocks.
TEST(InspectMovie, ARebuiltFileIsLookedAtAsItsDownloadWhicheverWayItIsRead) {
  // Random bytes behind a chunk that starts 2 bytes before the first page's end: hidden with them
  // behind a JUNK header there, whose id and size each straddle the page's end.
  Bytes firstData(4050);
  for (std::size_t k = 0; k < firstData.size(); ++k) firstData[k] = static_cast<std::uint8_t>(0x80 + k % 32);
  Bytes garbage(18);
  for (std::size_t k = 0; k < garbage.size(); ++k) garbage[k] = static_cast<std::uint8_t>(0xA0 + k % 16);
  const Bytes list = join({text("movi"), chunk("00dc", firstData), chunk("01wb", raw({0x85, 0x86})), garbage,
                           chunk("01wb", raw({0x81, 0x82})),
                           chunk("00dc", raw({0x83, 0x84}))});
  const Bytes damaged = join({text("RIFF"), le32(static_cast<std::int32_t>(24 + list.size())), text("AVI "), text("LIST"),
                              le32(4), text("hdrl"), text("LIST"), le32(static_cast<std::int32_t>(list.size())), list});
  ASSERT_EQ(inspect(damaged).damage.firstStretch, 4094);
  // AVI 2.0, cut inside its third form: fields in each form's headers and the super indexes.
  Bytes openDml = makeOpenDmlMovie({.forms = 3, .framesPerForm = 6, .audio = true, .frameSize = 2000}).bytes;
  openDml.resize(openDml.size() - 3000);
  ASSERT_EQ(inspect(openDml).formStarts.size(), 3u);
  const Bytes* const downloads[] = {&kWorkedCase, &damaged, &openDml};
  for (const Bytes* download : downloads) {
    const Bytes rebuilt = runOn(Operation::Rebuild, *download).file;
    ASSERT_NE(rebuilt.size(), download->size());
    const auto facts = walkedFacts(inspect(*download));
    for (const ReadWay way : {ReadWay::Blocks, ReadWay::Mapped}) {
      SCOPED_TRACE(way == ReadWay::Mapped ? "mapped" : "blocks");
      FailingFileSystem files(way);
      EXPECT_EQ(walkedFacts(inspect(rebuilt, "movie.avi", files)), facts);
    }
  }
}

TEST(InspectMovie, IndexBehindTheDataOfAContinuedDownloadIsWhatAStripRemoves) {
  Bytes continued = kWorkedCase;
  continued.resize(62);
  continued = runOn(Operation::Rebuild, continued).file;
  continued.resize(62);  // stripped: the size field still says 30
  continued = join({continued, chunk("00dc", raw({1, 2, 3, 4})), idx1({{"00dc", 0, 4, 5}})});
  const MovieReport report = inspect(continued);
  EXPECT_EQ(report.bytesBehindMovieList, 24);
  EXPECT_EQ(report.completeChunks, 3);
  EXPECT_EQ(runOn(Operation::Strip, continued).file.size(), continued.size() - 24);
}

TEST(InspectMovie, RefusalsGetTheirVerdicts) {
  EXPECT_EQ(inspect(kWorkedCase, "").verdict, Verdict::NoFileSelected);
  EXPECT_EQ(inspect(kWorkedCase, "other.avi").verdict, Verdict::FileNotFound);
  const MovieReport folder = inspect(kWorkedCase, ".");
  EXPECT_EQ(folder.verdict, Verdict::NotOpened);
  EXPECT_EQ(folder.refusal, " This is a folder, not a file.");
  EXPECT_EQ(inspect(join({text("RIFF"), le32(4), text("WAVEfmt ")})).verdict, Verdict::NotAvi);
  Bytes firstForm = kWorkedCase;
  firstForm.resize(62);
  firstForm = join({text("RIFF"), le32(54), Bytes(firstForm.begin() + 8, firstForm.end())});
  EXPECT_EQ(inspect(join({firstForm, text("RIFF"), le32(4), text("AVI ")})).verdict, Verdict::Avi2NotSupported);
  const MovieReport stopped = inspect(join({firstForm, text("RIFF")}));
  EXPECT_EQ(stopped.verdict, Verdict::Inspected);
  EXPECT_TRUE(stopped.stoppedInFormHeader);
  Bytes badSize = kWorkedCase;
  // Damage in front of every chunk: with no chunk before it, nor any behind, nothing can be indexed.
  std::copy_n(le32(-1).begin(), 4, badSize.begin() + 40);
  std::copy_n(le32(-1).begin(), 4, badSize.begin() + 54);
  EXPECT_EQ(inspect(badSize).verdict, Verdict::InvalidChunkSize);
}

}  // namespace
}  // namespace sembrik
