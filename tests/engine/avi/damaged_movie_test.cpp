#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "engine/avi/riff/riff_bytes.h"
#include "engine/avi/walk/damaged_stretch.h"
#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/operation_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// Six chunks of 18 bytes, 10 data bytes each, from offset 4 of the movie list on (MoviBase 32):
// chunk i stands at 4 + 18 i. Their data never looks like a chunk id.
constexpr int kChunks = 6;
std::string_view idOf(int i) { return i % 2 == 0 ? "00dc" : "01wb"; }
Bytes dataOf(int i) {
  Bytes data(10);
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(0x80 + 16 * i + static_cast<int>(k));
  return data;
}
Bytes chunkOf(int i) { return chunk(idOf(i), dataOf(i)); }
std::int32_t at(int i) { return 4 + 18 * i; }
Entry entryOf(int i, std::int32_t shift = 0) { return {idOf(i), 0, at(i) + shift, 10}; }

// Bytes that never begin a chunk header of the movie.
Bytes garbage(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t k = 0; k < count; ++k) bytes[k] = static_cast<std::uint8_t>(0xA0 + k % 16);
  return bytes;
}

Bytes chunksFrom(int first, int last) {
  Bytes bytes;
  for (int i = first; i <= last; ++i) {
    const Bytes one = chunkOf(i);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

Bytes movie(const Bytes& list) { return join({movieHead(static_cast<std::int32_t>(list.size()) + 4), list}); }

// The entries' index as the rebuild writes it: with no stream described, the first data byte
// decides the flag, and none of these marks a key frame.
Bytes indexOf(std::initializer_list<Entry> entries) { return idx1(entries); }

struct DamageCase {
  const char* name;
  Bytes list;
  Bytes index;
  std::int64_t damagedBytes;
  std::int64_t firstStretch;  // file offset
};

TEST(DamagedMovie, EveryIntactChunkBehindTheDamageIsIndexedAndTheStripGivesTheFileBack) {
  Bytes cutShort = chunksFrom(0, 5);
  cutShort.erase(cutShort.begin() + at(2) - 4 - 3, cutShort.begin() + at(2) - 4);  // 3 bytes of chunk 1 left out
  Bytes repeated = chunksFrom(0, 5);
  // A resume that went back: from inside chunk 2 the bytes from inside chunk 1's header come again.
  repeated.insert(repeated.begin() + at(2) - 4 + 12, repeated.begin() + at(1) - 4 + 4, repeated.begin() + at(2) - 4 + 12);
  const auto withSize = [](int i, std::int32_t size) {
    Bytes bytes = chunksFrom(0, 5);
    const Bytes field = le32(size);
    std::copy(field.begin(), field.end(), bytes.begin() + at(i) - 4 + 4);
    return bytes;
  };
  // Two chained chunk-like headers inside the damage: the second's chunk ends in more damage.
  const Bytes chanceHeaders = join({chunkHeader("00dc", 2), garbage(2), chunkHeader("01wb", 4), garbage(12)});
  const DamageCase cases[] = {
      {"random bytes over a header", join({chunksFrom(0, 1), garbage(18), chunksFrom(3, 5)}),
       indexOf({entryOf(0), entryOf(3), entryOf(4), entryOf(5)}), 36, 32 + at(1)},
      {"an odd count of bytes left out", cutShort, indexOf({entryOf(0), entryOf(2, -3), entryOf(3, -3), entryOf(4, -3), entryOf(5, -3)}),
       15, 32 + at(1)},
      {"bytes repeated", repeated,
       indexOf({entryOf(0), entryOf(1), entryOf(2, 26), entryOf(3, 26), entryOf(4, 26), entryOf(5, 26)}), 26, 32 + at(2)},
      {"a size made larger", withSize(2, 30), indexOf({entryOf(0), entryOf(1), entryOf(3), entryOf(4), entryOf(5)}), 18,
       32 + at(2)},
      {"a negative size", withSize(2, -5), indexOf({entryOf(0), entryOf(1), entryOf(3), entryOf(4), entryOf(5)}), 18,
       32 + at(2)},
      {"a size past the file's end", withSize(2, 100000), indexOf({entryOf(0), entryOf(1), entryOf(3), entryOf(4), entryOf(5)}),
       18, 32 + at(2)},
      {"an id no chunk has", join({chunksFrom(0, 1), chunk(std::string_view("a\xB2\0\0", 4), dataOf(2)), chunksFrom(3, 5)}),
       indexOf({entryOf(0), entryOf(3), entryOf(4), entryOf(5)}), 36, 32 + at(1)},
      {"chunk-like headers by chance", join({chunksFrom(0, 1), garbage(6), chanceHeaders, chunksFrom(3, 5)}),
       indexOf({entryOf(0), entryOf(3, 18), entryOf(4, 18), entryOf(5, 18)}), 54, 32 + at(1)},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = movie(c.list);
    const Outcome outcome = runOn(Operation::Rebuild, input);
    ASSERT_EQ(outcome.log.size(), 3u);
    EXPECT_EQ(outcome.log[0], " Done.");
    EXPECT_EQ(outcome.log[1], " Damaged data hidden: " + std::to_string(c.damagedBytes) + " bytes in 1 stretch, the first at offset " +
                                  std::to_string(c.firstStretch) + "; the movie goes on behind it.");
    EXPECT_NE(std::search(outcome.file.begin(), outcome.file.end(), c.index.begin(), c.index.end()), outcome.file.end());
    EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
  }
}

// Damage with no chunk behind it ends the data: the chunk whose end points into it goes with it.
TEST(DamagedMovie, DamageAtTheEndHidesTheRest) {
  const Bytes input = movie(join({chunksFrom(0, 2), garbage(20)}));
  const Outcome outcome = runOn(Operation::Rebuild, input);
  EXPECT_EQ(outcome.log, (std::vector<std::string>{" Done.", " Rebuilding index..."}));
  const Bytes index = indexOf({entryOf(0), entryOf(1)});
  EXPECT_NE(std::search(outcome.file.begin(), outcome.file.end(), index.begin(), index.end()), outcome.file.end());
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
}

// Chunks that chain like the movie's own but name a stream the header list lacks, or are larger
// than its stream headers announce, came from another file: the walk goes on only at the movie's
// own chunks behind them.
TEST(DamagedMovie, ChunksOfAnotherFileAreHiddenWithTheDamage) {
  const auto streamList = [](std::string_view type) {
    return list("strl", chunk("strh", join({text(type), text("    "), zeros(28), le32(12), zeros(16)})));
  };
  const struct {
    const char* name;
    Bytes inPlaceOfChunk2;
  } cases[] = {
      {"a stream the header list lacks, right behind chunk 1",
       join({chunk("02dc", garbage(12)), chunk("02dc", garbage(12)), chunk("02dc", garbage(12))})},
      {"larger than the streams announce, behind garbage",
       join({garbage(6), chunk("00dc", garbage(14)), chunk("01wb", garbage(14)), chunk("00dc", garbage(14))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = riffAvi(join({list("hdrl", join({chunk("avih", zeros(56)), streamList("vids"), streamList("auds")})),
                                      list("movi", join({chunksFrom(0, 1), c.inPlaceOfChunk2, chunksFrom(3, 5)}))}));
    const Bytes moviId = text("movi");
    const auto moviBase = std::search(input.begin(), input.end(), moviId.begin(), moviId.end()) - input.begin();
    const Outcome outcome = runOn(Operation::Rebuild, input);
    ASSERT_EQ(outcome.log.size(), 3u);
    // Chunk 1, whose end points into the damage, and what stands in place of chunk 2.
    const auto hidden = static_cast<std::int32_t>(18 + c.inPlaceOfChunk2.size());
    EXPECT_EQ(outcome.log[1], " Damaged data hidden: " + std::to_string(hidden) + " bytes in 1 stretch, the first at offset " +
                                  std::to_string(moviBase + at(1)) + "; the movie goes on behind it.");
    const Bytes idx1Id = text("idx1");
    const auto index = std::search(outcome.file.begin(), outcome.file.end(), idx1Id.begin(), idx1Id.end());
    ASSERT_NE(index, outcome.file.end());
    std::vector<std::int32_t> offsets;
    const auto entries = index + 8;
    for (auto entry = entries; entry < entries + loadFileInteger(&*index + 4); entry += 16) offsets.push_back(loadFileInteger(&*entry + 8));
    const std::int32_t shift = static_cast<std::int32_t>(c.inPlaceOfChunk2.size()) - 18;
    EXPECT_EQ(offsets, (std::vector<std::int32_t>{at(0), at(3) + shift, at(4) + shift, at(5) + shift}));
    EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
  }
}

TEST(DamagedMovie, NothingToIndexLeavesTheFileAlone) {
  for (const Bytes& list : {garbage(40), join({chunkHeader("00dc", -8), garbage(30)})}) {
    const Bytes input = movie(list);
    const Outcome outcome = runOn(Operation::Rebuild, input);
    EXPECT_EQ(outcome.log, (std::vector<std::string>{" Invalid chunk size, file not changed.", " Rebuilding index..."}));
    EXPECT_EQ(outcome.file, input);
  }
}

}  // namespace
}  // namespace sembrik

namespace sembrik {
namespace {

// 32 MiB of random bytes of fixed seed as damage: the walk goes on exactly at the chunks behind
// it. Also prints how often random bytes pass as one header, and as two chained ones, with every
// id of streams 00 to 99 allowed (a file without a header list), for the README's figure.
TEST(DamagedMovie, RandomBytesAreNeverTakenForChainedChunks) {
  constexpr std::size_t kDamage = std::size_t{32} << 20;
  std::mt19937_64 random(27);
  Bytes damage(kDamage);
  for (std::size_t k = 0; k < kDamage; k += 8) {
    const std::uint64_t word = random();
    std::memcpy(&damage[k], &word, 8);
  }
  const MovieChunkIds anyStream(0);
  std::int64_t single = 0;
  std::int64_t chained = 0;
  for (std::size_t k = 0; k + 8 <= kDamage; ++k) {
    if (!anyStream.names(&damage[k])) continue;
    ++single;
    const std::int32_t size = loadFileInteger(&damage[k + 4]);
    const std::int64_t next = size < 0 ? -1 : chunkEnd(static_cast<std::int64_t>(k), static_cast<std::uint32_t>(size));
    if (next >= 0 && next + 8 <= static_cast<std::int64_t>(kDamage) && anyStream.names(&damage[static_cast<std::size_t>(next)])) {
      ++chained;
    }
  }
  std::printf("random bytes: %lld of %zu offsets pass as a header, %lld as two chained\n", static_cast<long long>(single),
              kDamage, static_cast<long long>(chained));
  EXPECT_EQ(chained, 0);

  const Bytes input = movie(join({chunksFrom(0, 1), damage, chunksFrom(2, 5)}));
  const auto work = std::make_unique<TIndexWork>();
  ScratchDir dir;
  const MovieReport report = InspectMovie(*work, dir.write("movie.avi", input));
  EXPECT_EQ(report.completeChunks, 5);
  EXPECT_EQ(report.damage.stretches, 1);
  EXPECT_EQ(report.damage.firstStretch, 32 + at(1));
  EXPECT_EQ(report.damage.bytes, 18 + static_cast<std::int64_t>(kDamage));
}

}  // namespace
}  // namespace sembrik
