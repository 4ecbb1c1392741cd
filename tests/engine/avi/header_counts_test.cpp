// The rebuild lowers the header counts that claim more than the new index holds and leaves their
// downloaded bytes in a record behind the index; the strip puts them back.

#include <gtest/gtest.h>

#include "engine/avi/restore/restore_record.h"
#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/kept_download.h"
#include "tests/support/operation_run.h"

namespace sembrik {
namespace {

using namespace test;

// Six chunks: video at 4, 30 and 58 from the list type, audio of 4, 6 and 16 bytes between.
const Bytes kChunks = join({chunk("00dc", raw({9, 1, 2, 3, 4})), chunk("01wb", raw({1, 2, 3, 4})),
                            chunk("00dc", zeros(12)), chunk("01wb", zeros(6)), chunk("00dc", raw({9, 0, 0})),
                            chunk("01wb", zeros(16))});
const Bytes kIndex = idx1({{"00dc", 0x10, 4, 5},
                           {"01wb", 0x10, 18, 4},
                           {"00dc", 0, 30, 12},
                           {"01wb", 0x10, 50, 6},
                           {"00dc", 0x10, 64, 3},
                           {"01wb", 0x10, 76, 16}});

// The counts of the complete movie: 3 video frames, 26 bytes of 2-byte audio samples.
Bytes fullCounts() {
  return join({mainHeader(3), countedStreamList("vids", 3, 0), countedStreamList("auds", 13, 2), openDmlList(3)});
}

// Offsets of the counts in a movie made with fullCounts(): avih total frames, the two strh
// lengths, dmlh total frames.
constexpr std::size_t kCountOffsets[] = {48, 140, 216, 260};

Bytes movie(const Bytes& headerContent, const Bytes& movieData) {
  return riffAvi(join({list("hdrl", headerContent), text("LIST"), le32(4 + static_cast<std::int32_t>(kChunks.size())),
                       text("movi"), movieData}));
}

const Bytes kComplete = movie(fullCounts(), join({kChunks, kIndex}));
constexpr std::size_t kMoviBase = 516;

std::uint32_t at(const Bytes& file, std::size_t offset) {
  return static_cast<std::uint32_t>(loadFileInteger(&file.at(offset)));
}

std::vector<std::uint32_t> countsOf(const Bytes& file) {
  std::vector<std::uint32_t> counts;
  for (const std::size_t offset : kCountOffsets) counts.push_back(at(file, offset));
  return counts;
}

Bytes cutAt(const Bytes& file, std::size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

// Where the index of a rebuilt file begins and how long it and what follows it are.
std::size_t indexEnd(const Bytes& rebuilt) {
  const std::size_t index = kMoviBase + at(rebuilt, kMoviBase - 4);
  return index + 8 + at(rebuilt, index + 4);
}

TEST(HeaderCounts, TheLayoutOfTheFixtureIsAsTheTestsAssume) {
  ASSERT_EQ(Bytes(kComplete.begin() + kMoviBase, kComplete.begin() + kMoviBase + 4), text("movi"));
  EXPECT_EQ(countsOf(kComplete), (std::vector<std::uint32_t>{3, 3, 13, 3}));
}

TEST(HeaderCounts, RebuildLowersOnlyTheCountsThatClaimMoreThanTheIndexHolds) {
  // Cut inside the fifth chunk: 2 video frames and 10 bytes of audio stay.
  const std::size_t cut = kMoviBase + 70;
  const struct {
    const char* name;
    Bytes headerContent;
    std::vector<std::uint32_t> expected;  // the counts afterwards
    std::size_t changedCounts;            // kept in the record with the movie list size, a JUNK header and
                                          // the RIFF form's size
  } cases[] = {
      {"every count claims more", fullCounts(), {2, 2, 5, 2}, 4},
      {"counts that claim less or as much stay",
       join({mainHeader(1), countedStreamList("vids", 2, 0), countedStreamList("auds", 4, 2), openDmlList(3)}),
       {1, 2, 4, 2},
       1},
      {"audio with sample size 0 counts chunks",
       join({mainHeader(1), countedStreamList("vids", 1, 0), countedStreamList("auds", 13, 0), openDmlList(1)}),
       {1, 1, 2, 1},
       1},
      {"video counts chunks whatever its sample size",
       join({mainHeader(3), countedStreamList("vids", 3, 7), countedStreamList("auds", 5, 2), openDmlList(3)}),
       {2, 2, 5, 2},
       3},
      {"no video stream: the total frames stay",
       join({mainHeader(3), countedStreamList("auds", 3, 0), countedStreamList("auds", 13, 2), openDmlList(3)}),
       {3, 2, 5, 3},
       2},
      {"two video streams: the total frames are the larger one's",
       join({mainHeader(9), countedStreamList("vids", 9, 0), countedStreamList("vids", 9, 0), openDmlList(9)}),
       {2, 2, 2, 2},
       4},
      {"nothing claims more: no count changes", join({mainHeader(2), countedStreamList("vids", 2, 0),
                                               countedStreamList("auds", 5, 2), openDmlList(0)}),
       {2, 2, 5, 0},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = cutAt(movie(c.headerContent, join({kChunks, kIndex})), cut);
    const Outcome rebuilt = runOn(Operation::Rebuild, input);
    ASSERT_EQ(rebuilt.log.front(), " Done.");
    EXPECT_EQ(countsOf(rebuilt.file), c.expected);
    // The form ends with the complete movie's index, short of the new index's record: it is closed
    // behind the record.
    const std::size_t recordLength = 8 + 12 * (4 + c.changedCounts) + 32;
    EXPECT_EQ(rebuilt.file.size(), indexEnd(rebuilt.file) + recordLength);
    EXPECT_EQ(at(rebuilt.file, 4), rebuilt.file.size() - 8);
    EXPECT_EQ(runOn(Operation::Strip, rebuilt.file).file, input);
  }
}

TEST(HeaderCounts, WithoutUsableCountsTheRebuildChangesNone) {
  const Bytes data = cutAt(kChunks, 70);
  const struct {
    const char* name;
    Bytes headerList;
  } cases[] = {
      {"no stream headers", list("hdrl", mainHeader(3))},
      {"a strl running past the list",
       list("hdrl", join({mainHeader(3), countedStreamList("vids", 3, 0), chunkHeader("LIST", 900), text("strl")}))},
      {"a strh too short for its counts", list("hdrl", join({mainHeader(3), list("strl", chunk("strh", zeros(30)))}))},
      {"no header list", list("INFO", chunk("ISFT", text("cam")))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes front = riffAvi(c.headerList);
    const Bytes input = join({front, text("LIST"), le32(96), text("movi"), data});
    const auto base = static_cast<std::int32_t>(front.size() + 8);
    const Outcome rebuilt = runOn(Operation::Rebuild, input);
    ASSERT_EQ(rebuilt.log.front(), " Done.");
    // The record keeps the incomplete fifth chunk's header and the movie list's size, no count.
    // Without stream headers a chunk whose first byte is 9 is a key frame.
    EXPECT_EQ(rebuilt.file, keptDownload(input, base, base + 74, {{base + 64, base + 74}},
                                         {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}, {"00dc", 0, 30, 12}, {"01wb", 0, 50, 6}}));
  }
}

TEST(HeaderCounts, RebuildAndStripGiveTheDownloadBackAndAContinuedDownloadEndsAsTheOriginal) {
  // Every cut that keeps a complete chunk, the complete file among them.
  for (std::size_t length = kMoviBase + 4 + 14; length <= kComplete.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const Bytes download = cutAt(kComplete, length);
    const Outcome rebuilt = runOn(Operation::Rebuild, download);
    ASSERT_EQ(rebuilt.log.front(), " Done.");
    EXPECT_EQ(runOn(Operation::Rebuild, rebuilt.file).file, rebuilt.file) << "a second rebuild changed it";

    const Outcome stripped = runOn(Operation::Strip, rebuilt.file);
    ASSERT_EQ(stripped.log.front(), " Done.");
    ASSERT_LE(stripped.file.size(), download.size());
    EXPECT_EQ(stripped.file, cutAt(download, stripped.file.size()));
    const Bytes continued =
        join({stripped.file, Bytes(kComplete.begin() + static_cast<std::ptrdiff_t>(stripped.file.size()), kComplete.end())});
    EXPECT_EQ(continued, kComplete);
    if (HasFailure()) return;
  }
}

// A download cut between chunks gets today's bytes: the index where the data ends and a version 1
// record of the movie list's size and the counts, which ends exactly where the RIFF form does.
TEST(HeaderCounts, AStripIgnoresAVersion1RecordThatDoesNotCheckOut) {
  const Bytes rebuilt = runOn(Operation::Rebuild, cutAt(kComplete, kMoviBase + 64)).file;
  const std::size_t record = indexEnd(rebuilt);
  ASSERT_EQ(rebuilt.size(), record + 68);
  ASSERT_EQ(rebuilt.size(), kComplete.size());
  ASSERT_EQ(cutAt(rebuilt, 8), cutAt(kComplete, 8));
  const auto changed = [&](std::size_t offset, int delta) {
    Bytes bytes = rebuilt;
    bytes.at(offset) = static_cast<std::uint8_t>(bytes.at(offset) + delta);
    return bytes;
  };
  // A well-made record that names another size field than the movie list's.
  std::vector<RestoreRecord::Field> fields = {{kMoviBase - 8, 96}, {kCountOffsets[0], 3}};
  const Bytes misplaced = join({cutAt(rebuilt, record), EncodeRestoreRecord(record - 8 - 16 * 4, fields)});
  fields = {{kMoviBase - 4, 96}, {kMoviBase - 8, 3}};
  const Bytes intoTheListHeader = join({cutAt(rebuilt, record), EncodeRestoreRecord(record - 8 - 16 * 4, fields)});
  fields = {{kMoviBase - 4, 96}, {8, 0x20495641}};
  const Bytes intoTheFormType = join({cutAt(rebuilt, record), EncodeRestoreRecord(record - 8 - 16 * 4, fields)});
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"an original value changed", changed(record + 12, 1)},
      {"the checksum changed", changed(rebuilt.size() - 12, 1)},
      {"the signature changed", changed(rebuilt.size() - 1, 1)},
      {"the field count changed", changed(rebuilt.size() - 16, 1)},
      {"the index a different length", changed(record - 16 * 4 - 4, -16)},
      {"a byte behind the record", join({rebuilt, raw({0})})},
      {"a field other than the movie list's size first", misplaced},
      {"a field inside the movie list's header", intoTheListHeader},
      {"a field on the form type, behind the RIFF form's size", intoTheFormType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome stripped = runOn(Operation::Strip, c.file);
    EXPECT_EQ(stripped.log.front(), " Done.");
    EXPECT_EQ(stripped.file, cutAt(c.file, kMoviBase + at(c.file, kMoviBase - 4))) << "must strip as without a record";
  }
}

// A download cut inside a chunk keeps it hidden, and a version 2 record names the download's end;
// it holds the RIFF form's size too, the form closed behind it.
TEST(HeaderCounts, AStripIgnoresAVersion2RecordThatDoesNotCheckOut) {
  const Bytes download = cutAt(kComplete, kMoviBase + 70);
  const Bytes rebuilt = runOn(Operation::Rebuild, download).file;
  const std::size_t record = indexEnd(rebuilt);
  const std::size_t indexAt = kMoviBase + 72;
  ASSERT_EQ(rebuilt.size(), record + 8 + 8 * 12 + 32);
  ASSERT_EQ(runOn(Operation::Strip, rebuilt).file, download);
  const auto changed = [&](std::size_t offset, int delta) {
    Bytes bytes = rebuilt;
    bytes.at(offset) = static_cast<std::uint8_t>(bytes.at(offset) + delta);
    return bytes;
  };
  const auto withRecord = [&](std::int64_t downloadEnd, const std::vector<RestoreRecord::Field>& fields) {
    return join({cutAt(rebuilt, record), EncodeRestoreRecordV2(indexAt, downloadEnd, fields)});
  };
  const std::vector<RestoreRecord::Field> sizeOnly = {{kMoviBase - 4, 96}};
  // A checksum over a field count far beyond what the file holds, for a loader that trusts it.
  Bytes countTooLarge = withRecord(std::ssize(download), sizeOnly);
  storeFileInteger(&countTooLarge[countTooLarge.size() - 16], 0x7FFFFFFF);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"an original value changed", changed(record + 16, 1)},
      {"the checksum changed", changed(rebuilt.size() - 12, 1)},
      {"the signature changed", changed(rebuilt.size() - 1, 1)},
      {"the field count changed", changed(rebuilt.size() - 16, 1)},
      {"a field count larger than the file", countTooLarge},
      {"the index a different length", changed(indexAt + 4, -16)},
      {"a byte behind the record", join({rebuilt, raw({0})})},
      {"the download ending behind the index", withRecord(indexAt + 2, sizeOnly)},
      {"a field reaching into the index", withRecord(std::ssize(download), {{kMoviBase - 4, 96}, {indexAt - 2, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome stripped = runOn(Operation::Strip, c.file);
    EXPECT_EQ(stripped.log.front(), " Done.");
    EXPECT_EQ(stripped.file, cutAt(c.file, kMoviBase + at(c.file, kMoviBase - 4))) << "must strip as without a record";
  }
}

}  // namespace
}  // namespace sembrik
