// The checks the client tests judge a rebuilt download by, on small hand-made movies where the
// answer is known, and on a complete movie that must pass them all.

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/clients/download_checks.h"
#include "tests/movies/movie_clips.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

// Three chunks: the second ends in zeros, the third has an odd size and so a pad byte.
const Bytes kFirst = raw({1, 2, 3, 4, 5, 6});
const Bytes kSecond = raw({7, 8, 0, 0});
const Bytes kThird = raw({9, 10, 11});

Bytes moviList(const Bytes& chunks) { return list("movi", chunks); }

const Bytes& smallMovie() {
  // Offsets count from the "movi" tag, whose 4 bytes put the first chunk at 4. The second follows
  // at 4 + 8 + 6 = 18 and the third at 18 + 8 + 4 = 30, ending at 42 with its pad byte. The last
  // two numbers of each index entry are this offset and the data size without padding.
  static const Bytes movie = riffAvi(join({headerList(), moviList(join({chunk("00dc", kFirst), chunk("01wb", kSecond),
                                                                          chunk("00dc", kThird)})),
                                           idx1({{"00dc", 0x10, 4, 6}, {"01wb", 0, 18, 4}, {"00dc", 0x10, 30, 3}})}));
  return movie;
}

std::int64_t moviBase() { return readMovieLayout(smallMovie()).moviBase; }
// Turns an offset as the index gives it into a position in the file, so the cases below can use
// the same 4, 18 and 30.
std::int64_t at(std::int64_t offsetInMovi) { return moviBase() + offsetInMovi; }

// The movie with bytes unwritten (zeros) and cut at a size.
Bytes partialOf(std::int64_t unwrittenFrom, std::int64_t unwrittenTo, std::int64_t size) {
  // The range is given in positions of the full movie, so it is cleared before the cut, while all
  // of them still exist. An equal start and end clears nothing.
  Bytes partial = smallMovie();
  std::fill(partial.begin() + unwrittenFrom, partial.begin() + unwrittenTo, 0);
  partial.resize(static_cast<std::size_t>(size));
  return partial;
}

TEST(DownloadChecks, TellWhichChunksWereWhollyWrittenAndWhichMayGoUnindexed) {
  const auto size = std::ssize(smallMovie());
  struct Case {
    std::string name;
    Bytes partial;
    // Per chunk: 'W' wholly written, 'Z' wholly written but its zeros run on into unwritten
    // space, '-' not wholly written.
    std::string expected;
  };
  // The second chunk shows the difference between W and Z. Cut at 40, its closing zeros are
  // followed by the third chunk's id, so it is surely written. Cut at 30, or with the header at 30
  // cleared, they run on into unwritten space.
  const std::vector<Case> cases = {
      {"complete", smallMovie(), "WWW"},
      {"cut inside the third chunk", partialOf(0, 0, at(30 + 10)), "WW-"},
      {"cut right behind the second chunk", partialOf(0, 0, at(30)), "WZ-"},
      {"third header unwritten at full size", partialOf(at(30), at(38), size), "WZ-"},
      {"index unwritten behind the pad byte", partialOf(at(42), size, size), "WWZ"},
      {"pad byte cut off", partialOf(0, 0, at(41)), "WW-"},
      {"first chunk's data partly unwritten", partialOf(at(14), at(18), size), "-WW"},
  };
  for (const Case& c : cases) {
    std::string judged;
    for (const ChunkWritten& chunk : chunksWritten(smallMovie(), c.partial)) {
      // A chunk gives one letter, in file order, so a failure shows at once which of the three was
      // misjudged.
      judged += chunk.written ? (chunk.mayGoUnindexed ? 'Z' : 'W') : '-';
    }
    EXPECT_EQ(judged, c.expected) << c.name;
  }
}

TEST(DownloadChecks, FindEveryWayAnIndexCanDisagreeWithWhatWasWritten) {
  // Downloaded up to the middle of the third chunk; a rebuild keeps the first two.
  const Bytes partial = partialOf(0, 0, at(30 + 10));
  // The cut at 40 judges the chunks as "WW-": the second is followed by a written header, so
  // leaving it out of the index would be a fault.
  const std::vector<ChunkWritten> chunks = chunksWritten(smallMovie(), partial);
  const Bytes kept = join({chunk("00dc", kFirst), chunk("01wb", kSecond)});
  // The same header list as in smallMovie puts the movie list at the same position, which the byte
  // comparison in indexFaults depends on.
  const auto rebuiltWith = [&](const Bytes& index, const Bytes& movieData) {
    return riffAvi(join({headerList(), moviList(movieData), index}));
  };
  struct Case {
    std::string name;
    Bytes rebuilt;
    std::string fault;  // part of a line expected, empty for none
  };
  const std::vector<Case> cases = {
      {"the written chunks", rebuiltWith(idx1({{"00dc", 0x10, 4, 6}, {"01wb", 0, 18, 4}}), kept), ""},
      {"one left out", rebuiltWith(idx1({{"00dc", 0x10, 4, 6}}), kept), "1 wholly written chunks left out"},
      {"the incomplete one too",
       rebuiltWith(idx1({{"00dc", 0x10, 4, 6}, {"01wb", 0, 18, 4}, {"00dc", 0x10, 30, 3}}), kept),
       "1 index entries on chunks the client had not wholly written"},
      {"a wrong size", rebuiltWith(idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}}), kept),
       "1 index entries that name no chunk"},
      {"one twice", rebuiltWith(idx1({{"00dc", 0x10, 4, 6}, {"01wb", 0, 18, 4}, {"01wb", 0, 18, 4}}), kept),
       "1 chunks indexed twice"},
      {"changed bytes",
       rebuiltWith(idx1({{"00dc", 0x10, 4, 6}, {"01wb", 0, 18, 4}}), join({chunk("00dc", raw({1, 2, 3, 4, 5, 0})),
                                                                           chunk("01wb", kSecond)})),
       "1 indexed chunks whose bytes are not the movie's"},
      {"no index", rebuiltWith({}, kept), "no idx1 found"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> faults = indexFaults(smallMovie(), chunks, c.rebuilt, indexOf(c.rebuilt));
    // A correct rebuild must give no fault at all. For the others it is enough that one line
    // matches, since one mistake can cause several: the wrong size also leaves the first chunk
    // unindexed.
    if (c.fault.empty()) {
      EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
      continue;
    }
    const auto names = [&](const std::string& fault) { return fault.find(c.fault) != std::string::npos; };
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), names))
        << c.name << ": " << faults.size() << " faults, the first: " << (faults.empty() ? "" : faults.front());
  }
}

TEST(DownloadChecks, PassTheCompleteMovieAndSeeWhatPlayersAddToIt) {
  ScratchDir scratch;
  const std::string path = (scratch.path() / "movie.avi").string();
  const ProcessResult made = makeClip(codecMixes().front(), path);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const Bytes movie = readFile(path);
  const FoundIndex index = indexOf(movie);
  // In a complete clip every chunk has its entry. This count also guards the two checks below,
  // which would have less to compare if the index were read short.
  EXPECT_EQ(index.entries.size(), readMovieLayout(movie).chunks.size());
  EXPECT_EQ(indexFaults(movie, chunksWritten(movie, movie), movie, index), std::vector<std::string>{});
  EXPECT_EQ(packetFaults(path, index), std::vector<std::string>{});

  // The two runs differ only in the decoder's address, so nothing is new. The line that is new
  // below comes back without its address, not as it was printed.
  EXPECT_EQ(newErrorLines("[mpeg4 @ 0x5581d2] ac-tex damaged at 1 2\n", "[mpeg4 @ 0x7f00aa] ac-tex damaged at 1 2\n"),
            std::vector<std::string>{});
  EXPECT_EQ(newErrorLines("", "[h264 @ 0x1] error while decoding MB 6 6\n"),
            std::vector<std::string>{"[h264] error while decoding MB 6 6"});
}

}  // namespace
}  // namespace sembrik::test
