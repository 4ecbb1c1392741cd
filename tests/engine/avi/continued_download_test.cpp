#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "tests/support/found_inputs.h"
#include "tests/support/kept_download.h"
#include "tests/support/operation_run.h"

namespace sembrik {
namespace {

using namespace test;

Bytes head(std::int32_t moviSize) {
  return join({text("RIFF"), le32(5000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"),
               le32(moviSize), text("movi")});
}

// Four chunks, at 4, 18, 30 and 50 from the list type.
const Bytes kChunks = join({chunk("00dc", raw({9, 1, 2, 3, 4})), chunk("01wb", raw({1, 2, 3, 4})),
                            chunk("00dc", zeros(12)), chunk("01wb", zeros(6))});
const Bytes kComplete =
    join({head(4 + 60), kChunks, idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}, {"00dc", 0, 30, 12}, {"01wb", 0, 50, 6}})});
constexpr std::size_t kMovieStart = 36;

Bytes firstBytes(const Bytes& file, std::size_t count) { return Bytes(file.begin(), file.begin() + count); }

// What a download client makes of a stripped file: it goes on from the file's length.
Bytes continued(const Bytes& stripped, std::size_t upTo) {
  return join({stripped, Bytes(kComplete.begin() + stripped.size(), kComplete.begin() + upTo)});
}

// A download that stopped between chunks comes back from the strip whole, the movie list's size
// field included: continued, it is the movie.
TEST(ContinuedDownload, StripGivesADownloadStoppedBetweenChunksBackWhole) {
  const Bytes partial = firstBytes(kComplete, kMovieStart + 26);  // cut behind the second chunk
  const Outcome rebuilt = runOn(Operation::Rebuild, partial);
  EXPECT_EQ(rebuilt.file, indexAtDownloadEnd(partial, 32, idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})));
  const Bytes afterStrip = runOn(Operation::Strip, rebuilt.file).file;
  EXPECT_EQ(afterStrip, partial);
  EXPECT_EQ(continued(afterStrip, kComplete.size()), kComplete);
}

// Earlier rebuilds left no record there: their strip kept the size field that ends the movie list
// where the download stopped, and a continued download appended the rest behind that end.
const Bytes kStrippedByAnEarlierRebuild = join({head(30), firstBytes(kChunks, 26)});

TEST(ContinuedDownload, RebuildIndexesTheDataAppendedBehindTheOldEnd) {
  const Bytes& afterStrip = kStrippedByAnEarlierRebuild;

  // Finished, the file holds the movie's own index behind the appended chunks: it is kept, hidden,
  // and the new one, of the same entries, goes behind it.
  const Bytes finished = continued(afterStrip, kComplete.size());
  const Bytes fourEntries = idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}, {"00dc", 0, 30, 12}, {"01wb", 0, 50, 6}});
  const Outcome finishedRebuilt = runOn(Operation::Rebuild, finished);
  EXPECT_EQ(finishedRebuilt.file, keptDownload(finished, 32, 168, {{96, 168}}, fourEntries));
  EXPECT_EQ(runOn(Operation::Strip, finishedRebuilt.file).file, finished);

  const Bytes stoppedAgain = continued(afterStrip, kMovieStart + 55);
  const Outcome stoppedAgainRebuilt = runOn(Operation::Rebuild, stoppedAgain);
  EXPECT_EQ(stoppedAgainRebuilt.file,
            keptDownload(stoppedAgain, 32, 92, {{82, 92}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}, {"00dc", 0, 30, 12}}));
  EXPECT_EQ(runOn(Operation::Strip, stoppedAgainRebuilt.file).file, stoppedAgain);
}

TEST(ContinuedDownload, StripKeepsTheAppendedData) {
  const Bytes& afterStrip = kStrippedByAnEarlierRebuild;

  const Outcome finished = runOn(Operation::Strip, continued(afterStrip, kComplete.size()));
  EXPECT_EQ(finished.log.front(), " Done.");
  EXPECT_EQ(finished.file, join({head(30), kChunks}));

  const Bytes partial = continued(afterStrip, kMovieStart + 55);
  const Outcome notFinished = runOn(Operation::Strip, partial);
  EXPECT_EQ(notFinished.log.front(), " Unexpected end of file, index not found.");
  EXPECT_EQ(notFinished.file, partial);
}

// The inputs of this group have no header list: RIFF form, then the movie list at 12 whose
// declared part holds one 00dc chunk; a continued download appended the rest.
Bytes shortMovie(std::int32_t riffSize, std::int32_t moviSize, const Bytes& chunks) {
  return join({text("RIFF"), le32(riffSize), text("AVI "), text("LIST"), le32(moviSize), text("movi"), chunks});
}

TEST(ContinuedDownload, JunkAndRecListsBehindTheDeclaredEndAreMovieData) {
  const Bytes key = chunk("00dc", raw({9, 0}));
  const Bytes junk = chunk("JUNK", zeros(2));
  const Bytes audio = chunk("01wb", raw({0xFF, 0xFB}));
  const Bytes rec = list("rec ", join({key, audio}));
  const Bytes junkThenAudio = junkBehindTheDeclaredEnd();
  const Bytes recList = recListBehindTheDeclaredEnd();
  const Bytes lastByteMissing = junkBehindTheDeclaredEndCutShort();
  ASSERT_EQ(junkThenAudio, shortMovie(0x2e, 14, join({key, junk, audio})));
  ASSERT_EQ(recList, shortMovie(0x3a, 14, join({key, rec})));
  ASSERT_EQ(lastByteMissing, shortMovie(0x2d, 14, join({key, junk, Bytes(audio.begin(), audio.end() - 1)})));
  const Bytes index = idx1({{"00dc", 0x10, 4, 2}});
  const Bytes listCutShort = shortMovie(100, 14, join({key, text("LIST"), le32(24), text("re")}));
  const Bytes infoList = shortMovie(100, 14, join({key, list("INFO", chunk("ISFT", text("ab")))}));

  const std::string done = " Done.";
  const std::string notFound = " Unexpected end of file, index not found.";
  const struct {
    const char* name;
    Operation operation;
    Bytes input;
    std::string log;
    Bytes file;
  } cases[] = {
      {"rebuild walks on over JUNK and a stream chunk", Operation::Rebuild, junkThenAudio, done,
       indexAtDownloadEnd(junkThenAudio, 20, idx1({{"00dc", 0x10, 4, 2}, {"JUNK", 0, 14, 2}, {"01wb", 0, 24, 2}}))},
      {"rebuild walks on over a rec list", Operation::Rebuild, recList, done,
       indexAtDownloadEnd(recList, 20, idx1({{"00dc", 0x10, 4, 2}, {"LIST", 0, 14, 24}}))},
      {"rebuild hides the incomplete chunk behind the JUNK", Operation::Rebuild, lastByteMissing, done,
       keptDownload(lastByteMissing, 20, 54, {{44, 54}}, {{"00dc", 0x10, 4, 2}, {"JUNK", 0, 14, 2}})},
      {"strip finds no index behind the JUNK and the incomplete chunk", Operation::Strip, lastByteMissing, notFound,
       lastByteMissing},
      {"strip finds no index behind JUNK and a stream chunk", Operation::Strip, junkThenAudio, notFound, junkThenAudio},
      {"strip cuts the index behind JUNK and a stream chunk", Operation::Strip, join({junkThenAudio, index}), done,
       junkThenAudio},
      {"strip cuts the index behind a rec list", Operation::Strip, join({recList, index}), done, recList},
      {"a LIST cut short before its type stops the rebuild like an incomplete chunk", Operation::Rebuild, listCutShort,
       done, keptDownload(listCutShort, 20, 44, {{34, 44}}, {{"00dc", 0x10, 4, 2}})},
      {"a LIST cut short before its type is no index for the strip", Operation::Strip,
       shortMovie(100, 14, join({key, text("LIST"), le32(24), text("re")})), notFound,
       shortMovie(100, 14, join({key, text("LIST"), le32(24), text("re")}))},
      {"a LIST of another type is no movie data: the rebuild stops there and hides it", Operation::Rebuild, infoList,
       done, keptDownload(infoList, 20, 56, {{34, 56}}, {{"00dc", 0x10, 4, 2}})},
      {"a LIST of another type is no movie data: the strip cuts there", Operation::Strip,
       shortMovie(100, 14, join({key, junk, list("INFO", chunk("ISFT", text("ab")))})), done,
       shortMovie(100, 14, join({key, junk}))},
      {"a JUNK size that cannot be walked stops the strip", Operation::Strip,
       shortMovie(100, 14, join({key, chunkHeader("JUNK", -4), index})), " Invalid chunk size, file not changed.",
       shortMovie(100, 14, join({key, chunkHeader("JUNK", -4), index}))},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runOn(c.operation, c.input);
    EXPECT_EQ(outcome.log.front(), c.log) << c.name;
    EXPECT_EQ(outcome.file, c.file) << c.name;
  }
}

// A complete movie as a writer leaves it: the chunks in a declared movie list, then their index.
struct WholeMovie {
  Bytes file;
  std::size_t moviEnd = 0;
  std::vector<std::size_t> dataEnds;  // where the list type or a chunk with data ends
};

WholeMovie wholeMovie(const std::vector<std::pair<Bytes, Entry>>& chunks) {
  Bytes data;
  std::vector<Bytes> entries;
  std::vector<std::size_t> dataEnds = {kMovieStart};
  for (const auto& [bytes, entry] : chunks) {
    const Entry placed{entry.id, entry.flags, static_cast<std::int32_t>(4 + data.size()), entry.size};
    data = join({data, bytes});
    entries.push_back(idx1({placed}));
    if (entry.size > 0) dataEnds.push_back(kMovieStart + data.size());
  }
  Bytes index = text("idx1");
  index = join({index, le32(static_cast<std::int32_t>(16 * entries.size()))});
  for (const Bytes& entry : entries) index.insert(index.end(), entry.begin() + 8, entry.end());
  const Bytes file = join({head(static_cast<std::int32_t>(4 + data.size())), data, index});
  return {file, kMovieStart + data.size(), dataEnds};
}

// Cuts of the download: rebuild, strip, the download goes on to the end, rebuild. At every cut the
// strip gives the download back byte for byte, so the finished file is the complete movie.
TEST(ContinuedDownload, MoviesPaddedWithJunkOrGroupedInRecListsComeBackWhole) {
  const Bytes key = raw({9, 1, 2, 3, 4, 5});
  const Bytes delta = raw({1, 2, 3});
  const Bytes sound = raw({0xFF, 0xFB, 0x90, 0x00});
  const auto c = [](std::string_view id, const Bytes& data, std::int32_t flags) {
    return std::pair<Bytes, Entry>{chunk(id, data), Entry{id, flags, 0, static_cast<std::int32_t>(data.size())}};
  };
  const auto rec = [](std::initializer_list<Bytes> chunks) {
    const Bytes bytes = list("rec ", join(chunks));
    return std::pair<Bytes, Entry>{bytes, Entry{"LIST", 0, 0, static_cast<std::int32_t>(bytes.size() - 8)}};
  };
  const WholeMovie padded = wholeMovie({c("00dc", key, 0x10), c("01wb", sound, 0), c("JUNK", zeros(10), 0),
                                        c("00dc", delta, 0), c("JUNK", zeros(3), 0), c("01wb", sound, 0),
                                        c("00dc", key, 0x10), c("JUNK", {}, 0), c("01wb", sound, 0), c("00dc", delta, 0)});
  const WholeMovie grouped = wholeMovie({rec({chunk("00dc", key), chunk("01wb", sound)}), rec({chunk("00dc", delta)}),
                                         rec({chunk("00dc", delta), chunk("01wb", sound)}), c("JUNK", zeros(4), 0),
                                         rec({chunk("00dc", key), chunk("01wb", sound), chunk("00dc", delta)})});
  const std::pair<const char*, const WholeMovie&> movies[] = {{"JUNK between frames", padded}, {"rec lists", grouped}};
  for (const auto& [name, movie] : movies) {
    ASSERT_EQ(runOn(Operation::Rebuild, movie.file).file, movie.file) << name;
    EXPECT_EQ(runOn(Operation::Strip, movie.file).file, firstBytes(movie.file, movie.moviEnd)) << name;
    // Every seventh cut, and each right behind a chunk with data.
    std::vector<std::size_t> cuts = movie.dataEnds;
    for (std::size_t cut = kMovieStart; cut < movie.file.size(); cut += 7) cuts.push_back(cut);
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(testing::Message() << name << ", cut at " << cut);
      const Bytes download = firstBytes(movie.file, cut);
      const Outcome rebuilt = runOn(Operation::Rebuild, download);
      ASSERT_EQ(rebuilt.log.front(), " Done.");
      const Outcome afterStrip = runOn(Operation::Strip, rebuilt.file);
      ASSERT_EQ(afterStrip.log.front(), " Done.");
      // The download as it was, so the client's continuation of it is the movie above.
      EXPECT_EQ(afterStrip.file, download);
    }
  }
}

}  // namespace
}  // namespace sembrik
