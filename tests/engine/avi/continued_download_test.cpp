#include <gtest/gtest.h>

#include "engine/index_engine.h"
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

Bytes stripped(const Bytes& partial) {
  return runOn(Operation::Strip, runOn(Operation::Rebuild, partial).file).file;
}

TEST(ContinuedDownload, RebuildIndexesTheDataAppendedBehindTheOldEnd) {
  const Bytes afterStrip = stripped(firstBytes(kComplete, kMovieStart + 35));  // cut inside the third chunk
  ASSERT_EQ(afterStrip, join({head(30), firstBytes(kChunks, 26)}));

  const Outcome finished = runOn(Operation::Rebuild, continued(afterStrip, kComplete.size()));
  EXPECT_EQ(finished.file, runOn(Operation::Rebuild, kComplete).file);

  const Outcome stoppedAgain = runOn(Operation::Rebuild, continued(afterStrip, kMovieStart + 55));
  EXPECT_EQ(stoppedAgain.file,
            join({head(50), firstBytes(kChunks, 46), idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}, {"00dc", 0, 30, 12}})}));
}

TEST(ContinuedDownload, StripKeepsTheAppendedData) {
  const Bytes afterStrip = stripped(firstBytes(kComplete, kMovieStart + 35));

  const Outcome finished = runOn(Operation::Strip, continued(afterStrip, kComplete.size()));
  EXPECT_EQ(finished.log.front(), " Done.");
  EXPECT_EQ(finished.file, join({head(30), kChunks}));

  const Bytes partial = continued(afterStrip, kMovieStart + 55);
  const Outcome notFinished = runOn(Operation::Strip, partial);
  EXPECT_EQ(notFinished.log.front(), " Unexpected end of file, index not found.");
  EXPECT_EQ(notFinished.file, partial);
}

}  // namespace
}  // namespace sembrik
