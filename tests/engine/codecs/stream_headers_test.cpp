/*
 * Checks how stream headers and frame counts are read out of an AVI header list, from bytes in
 * memory and from a file positioned at its movie list. The expected values show two attitudes to
 * damage: the stream headers read before the damage are kept, while the counts are given up
 * altogether. The file tests share one helper that opens the movie, locates the movie list and
 * hands both to the reader under test.
 */
#include "engine/codecs/stream_headers.h"

#include <ostream>

#include <gtest/gtest.h>

#include "engine/avi/riff/movie_list.h"
#include "engine/avi/source_file.h"
#include "engine/index_engine.h"
#include "tests/support/operation_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {

// GoogleTest finds this by the namespace of its argument, so it has to stand in sembrik itself,
// outside the unnamed namespace. Without it a failed comparison would fall back to GoogleTest's
// default printing.
void PrintTo(const StreamHeader& stream, std::ostream* out) {
  // The length is passed along because a FourCC has no terminator and may hold zero bytes, as the
  // audio handler does.
  const auto code = [](const FourCC& c) { return std::string(c.data(), c.size()); };
  *out << "{" << code(stream.type) << ", " << code(stream.handler) << ", "
       << (stream.compression ? code(*stream.compression) : "no compression") << "}";
}

namespace {

using namespace test;

const Bytes kAvih = chunk("avih", zeros(56));
// A video stream with the chunks writers put around its headers, an odd-sized name among them.
const Bytes kVideo = list("strl", join({streamHeader("vids", "xvid"), chunk("strn", text("cam")), bitmapFormat("XVID"),
                                        chunk("JUNK", zeros(20)), chunk("vprp", zeros(68))}));
const Bytes kAudio =
    list("strl", join({streamHeader("auds", std::string_view("\0\0\0\0", 4)), chunk("strf", zeros(18))}));

// Handler and compression differ in case, so a reader that mixes up the two fields is caught.
const StreamHeader kVideoHeader{{'v', 'i', 'd', 's'}, {'x', 'v', 'i', 'd'}, FourCC{'X', 'V', 'I', 'D'}};
// The empty braces give four zero bytes, matching the handler in kAudio. There is no compression
// although kAudio has a strf chunk, since that field belongs to bitmap formats.
const StreamHeader kAudioHeader{{'a', 'u', 'd', 's'}, {}, std::nullopt};

using Streams = std::vector<StreamHeader>;

// A stream with a short header still takes its place, because chunk ids refer to streams by
// position and a gap would shift those behind it. A chunk that runs past its list ends the reading
// instead. In the cut case, 30 bytes take the audio's whole strf chunk, 8 + 18, and 4 bytes of its
// strh, so that strl no longer fits and only the video stream remains.
TEST(ParseHeaderList, ReadsEachStreamListInOrderAndStopsAtTheFirstChunkThatRunsPastItsList) {
  const Bytes both = join({kVideo, kAudio});
  const struct {
    const char* name;
    Bytes content;
    Streams expected;
  } cases[] = {
      {"two streams among other chunks and lists",
       join({kAvih, kVideo, kAudio, list("odml", chunk("dmlh", zeros(248))), chunk("JUNK", zeros(6))}),
       {kVideoHeader, kAudioHeader}},
      {"strf before strh", list("strl", join({bitmapFormat("MJPG"), streamHeader("vids", "mjpg")})),
       {{{'v', 'i', 'd', 's'}, {'m', 'j', 'p', 'g'}, FourCC{'M', 'J', 'P', 'G'}}}},
      {"short strh or strf: the stream keeps its place with what could be read",
       join({list("strl", join({chunk("strh", text("vid")), bitmapFormat("XVID")})),
             list("strl", join({streamHeader("vids", "DIVX"), chunk("strf", zeros(12))})), kAudio}),
       {{}, {{'v', 'i', 'd', 's'}, {'D', 'I', 'V', 'X'}, std::nullopt}, kAudioHeader}},
      {"strl running past the list",
       join({kVideo, chunkHeader("LIST", 5000), text("strl"), streamHeader("auds", "    ")}),
       {kVideoHeader}},
      {"chunk running past its strl: that stream and those behind it are left out",
       join({kVideo, list("strl", join({streamHeader("auds", "    "), chunkHeader("strf", 100), zeros(10)})), kAudio}),
       {kVideoHeader}},
      {"size field of 0xFFFFFFFF", join({kVideo, chunkHeader("LIST", -1), text("strl")}), {kVideoHeader}},
      {"content cut inside the second stream", Bytes(both.begin(), both.end() - 30), {kVideoHeader}},
      {"stray bytes too few for a chunk header", join({kVideo, raw({0, 0, 0})}), {kVideoHeader}},
      {"no content", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHeaderList(c.content), c.expected) << c.name;
  }
}

const Bytes kMovieList = list("movi", chunk("00dc", raw({0x00, 0x00, 0x01, 0xB6, 0x11})));

// Runs a reader of the header list on the file, as the walk hands it over: at the movie list.
template <typename Reader>
auto readAtMovieList(const Bytes& file, Reader reader) {
  // The reader's result is returned by value, since the directory and work are gone once this
  // function ends.
  ScratchDir dir;
  dir.write("movie.avi", file);
  TIndexWork work;
  work.SourceFile.bind("movie.avi");
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(work.SourceFile.openForReading(), 0);
  // Has to come before the reader, which receives MoviBase as the position of the movie list.
  EXPECT_TRUE(LocateMovieList(work));
  return reader(work.SourceFile, work.MoviBase);
}

Streams readFrom(const Bytes& file) { return readAtMovieList(file, ReadStreamHeaders); }

// The search ends at the movie list, so a header list behind it yields no streams. In the last
// case 300 KiB of filler push the audio stream beyond the read limit, while the video stream in
// front of the filler is still returned.
TEST(ReadStreamHeaders, FindsTheHeaderListBeforeTheMovieListAndReadsItOnlySoDeep) {
  const struct {
    const char* name;
    Bytes file;
    Streams expected;
  } cases[] = {
      {"header list first", riffAvi(join({list("hdrl", join({kAvih, kVideo, kAudio})), kMovieList})),
       {kVideoHeader, kAudioHeader}},
      {"header list behind other chunks",
       riffAvi(join({list("INFO", chunk("ISFT", text("ab"))), chunk("JUNK", zeros(8)),
                     list("hdrl", join({kAvih, kVideo})), kMovieList})),
       {kVideoHeader}},
      {"no header list", riffAvi(join({list("INFO", chunk("ISFT", text("ab"))), kMovieList})), {}},
      {"movie list first", riffAvi(join({kMovieList, list("hdrl", join({kAvih, kVideo}))})), {}},
      {"damaged header list",
       riffAvi(join({list("hdrl", join({kAvih, kVideo, chunkHeader("LIST", 5000), text("strl")})), kMovieList})),
       {kVideoHeader}},
      {"header list larger than the read limit: a stream behind the limit is not read",
       riffAvi(join({list("hdrl", join({kAvih, kVideo, chunk("JUNK", zeros(300 * 1024)), kAudio})), kMovieList})),
       {kVideoHeader}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readFrom(c.file), c.expected) << c.name;

    // Missing, damaged or oversized headers must not stop a rebuild; they only leave it with fewer
    // known streams.
    const Outcome rebuilt = runOn(Operation::Rebuild, c.file);
    EXPECT_EQ(rebuilt.errorCode, 0) << c.name;
    EXPECT_EQ(rebuilt.log.front(), " Done.") << c.name;
  }
}

std::optional<HeaderCounts> countsFrom(const Bytes& file) { return readAtMovieList(file, ReadHeaderCounts); }

TEST(ReadHeaderCounts, GivesEachCountWithItsFileOffsetAndNothingForADamagedList) {
  const FourCC vids{'v', 'i', 'd', 's'};
  const FourCC auds{'a', 'u', 'd', 's'};
  // RIFF header 12, hdrl header 12: the list's content starts at 24; avih's data at 32.
  const Bytes counted = join({mainHeader(76), countedStreamList("vids", 75, 0), chunk("strn", text("odd")),
                              countedStreamList("auds", 5000, 4), openDmlList(77)});
  constexpr std::int64_t kAvihData = 32;
  constexpr std::int64_t kVideoStrh = kAvihData + 56 + 12 + 8;  // behind avih, the strl's LIST header and strh's
  // 108 + 56 + 12 + 12 + 8 = 196: the video's strh data, the strn chunk (8 + 3 and a pad byte),
  // the LIST header and the header of strh.
  constexpr std::int64_t kAudioStrh = kVideoStrh + 56 + 12 + 12 + 8;
  constexpr std::int64_t kDmlh = kAudioStrh + 56 + 12 + 8;
  // Offsets count from the start of the file, not of the list: 48 for avih, 272 for dmlh, 140 and
  // 228 for the two streams.
  const HeaderCounts full{CountField{kAvihData + 16, 76},
                          CountField{kDmlh, 77},
                          {{vids, 0, {kVideoStrh + 32, 75}, std::nullopt},
                           {auds, 4, {kAudioStrh + 32, 5000}, std::nullopt}}};
  // Lacking avih or odml only leaves those counts out, but a list that is cut, empty or short of a
  // field gives nothing at all. A strh of 40 bytes still contains the count at offset 32, and is
  // refused even so.
  const struct {
    const char* name;
    Bytes headerList;
    std::optional<HeaderCounts> expected;
  } cases[] = {
      {"every count", list("hdrl", counted), full},
      {"no avih, no odml", list("hdrl", countedStreamList("auds", 9, 0)),
       HeaderCounts{std::nullopt, std::nullopt, {{auds, 0, {24 + 12 + 8 + 32, 9}, std::nullopt}}}},
      {"strh too short for its counts", list("hdrl", join({mainHeader(76), list("strl", chunk("strh", zeros(40)))})),
       std::nullopt},
      {"strl without strh", list("hdrl", join({mainHeader(76), list("strl", bitmapFormat("XVID"))})), std::nullopt},
      {"chunk running past the list", list("hdrl", join({mainHeader(76), chunkHeader("LIST", 5000), text("strl")})),
       std::nullopt},
      {"chunk running past the odml list",
       list("hdrl", join({mainHeader(76), chunkHeader("LIST", 12), text("odml"), chunkHeader("dmlh", 248)})),
       std::nullopt},
      {"empty header list", list("hdrl", {}), std::nullopt},
  };
  for (const auto& c : cases) {
    // The header list comes directly behind the 12-byte RIFF header, as the offsets above require.
    EXPECT_EQ(countsFrom(riffAvi(join({c.headerList, kMovieList}))), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace sembrik
