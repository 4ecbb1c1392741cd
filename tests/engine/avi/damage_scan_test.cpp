#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/avi/walk/damaged_stretch.h"
#include "engine/codecs/stream_headers.h"
#include "engine/io/file_slot.h"
#include "engine/io/file_system.h"
#include "engine/io/read_buffer.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

Bytes text(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Bytes that begin no id, wherever they stand.
Bytes filler(std::size_t count) { return Bytes(count, 0xA5); }

Bytes randomBytes(std::size_t count) {
  std::mt19937 random(27);
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void put(Bytes& bytes, std::size_t at, const Bytes& part) { std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)); }

// Every id a movie list may hold with any stream, each also with its first or its second byte
// changed to every other value: all the near misses of the first look, the high bit set among them.
Bytes everyIdAndItsNearMisses() {
  std::vector<std::string> ids = {"JUNK", "LIST", "RIFF"};
  for (int stream = 0; stream < 100; ++stream) {
    const std::string digits = {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10)};
    for (const char* suffix : {"dc", "db", "wb", "tx", "pc"}) ids.push_back(digits + suffix);
    ids.push_back("ix" + digits);
  }
  Bytes bytes;
  for (const std::string& id : ids) {
    bytes.insert(bytes.end(), id.begin(), id.end());
    for (const std::size_t changed : {0, 1}) {
      for (int value = 0; value < 256; ++value) {
        std::string nearMiss = id;
        nearMiss[changed] = static_cast<char>(value);
        if (nearMiss != id) bytes.insert(bytes.end(), nearMiss.begin(), nearMiss.end());
      }
    }
  }
  return bytes;
}

std::vector<PossibleIds::Way> everyWay() {
  std::vector<PossibleIds::Way> ways = {PossibleIds::Way::Portable};
  if (PossibleIds::fastestWay() != PossibleIds::Way::Portable) ways.push_back(PossibleIds::fastestWay());
  return ways;
}

std::vector<std::size_t> namedAtEveryOffset(const MovieChunkIds& ids, std::span<const std::uint8_t> bytes) {
  std::vector<std::size_t> found;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (ids.names(&bytes[at])) found.push_back(at);
  }
  return found;
}

std::vector<std::size_t> foundOneAfterAnother(const MovieChunkIds& ids, std::span<const std::uint8_t> bytes) {
  std::vector<std::size_t> found;
  for (std::size_t at = ids.find(bytes, 0); at < bytes.size(); at = ids.find(bytes, at + 1)) found.push_back(at);
  return found;
}

// The search with the first look finds exactly the offsets the exact test names, one by one, in
// blocks that put ids at every place against the look's steps of 32 and 64 offsets, and whichever
// way the processor offers.
TEST(DamageScan, FirstLookFindsExactlyWhatTheExactTestNames) {
  Bytes planted = randomBytes(300'001);
  for (const std::size_t at : {std::size_t{1}, std::size_t{31}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                               std::size_t{127}, std::size_t{131'071}, std::size_t{299'993}}) {
    put(planted, at, chunkHeader(at % 2 == 0 ? "00dc" : "01wb", 18));
  }
  put(planted, planted.size() - 4, text("00dc"));
  const struct {
    const char* name;
    Bytes bytes;
  } blocks[] = {
      {"every id and its near misses", everyIdAndItsNearMisses()},
      {"ids at both edges", join({text("00dc"), filler(61), text("LIST")})},
      {"ids cut by the end", join({text("ix12"), filler(70), text("JUN")})},
      {"a digit cut by the end", join({filler(64), text("0")})},
      {"near misses", text("0 0d0 1wbix0 ixx0JUN LIS RIF 0/dc:0dc00dC00\x80" "dc/9pc9:pc1" "0dc")},
      {"short", text("01w")},
      {"empty", {}},
      {"random bytes with chunk headers planted", planted},
  };
  for (const PossibleIds::Way way : everyWay()) {
    for (const std::size_t streams : {0, 2, 11, 100}) {
      const MovieChunkIds ids(streams, way);
      for (const auto& block : blocks) {
        for (std::size_t start = 0; start < 4 && start <= block.bytes.size(); ++start) {
          SCOPED_TRACE(testing::Message() << block.name << " from offset " << start << ", " << streams << " streams, way "
                                          << static_cast<int>(way));
          const std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(block.bytes).subspan(start);
          EXPECT_EQ(foundOneAfterAnother(ids, bytes), namedAtEveryOffset(ids, bytes));
          EXPECT_EQ(ids.find(bytes, bytes.size()), bytes.size());
        }
      }
    }
  }
}

// Three chained chunks of 10 data bytes: 54 bytes.
Bytes chain() { return join({chunkHeader("00dc", 10), filler(10), chunkHeader("01wb", 10), filler(10), chunkHeader("00dc", 10), filler(10)}); }

// The search over random bytes of more than two blocks goes on at the first chain, wherever it
// stands against the blocks: links read from the block in hand or aside from it, a near miss in
// front that looks far behind the block, a chain ending at the bound.
TEST(DamageScan, GoesOnAtTheFirstChainWhereverItStandsAgainstTheBlocks) {
  constexpr std::int64_t kBlock = ReadBuffer::kBlockSize;
  constexpr std::int64_t kFrom = 1000;
  constexpr std::int64_t kSize = kFrom + 2 * kBlock + 5000;
  const auto withChainAt = [](std::int64_t at) {
    Bytes bytes = randomBytes(static_cast<std::size_t>(kSize));
    put(bytes, static_cast<std::size_t>(at), chain());
    return bytes;
  };
  // Two chained chunks, the second 300 KiB long, and random bytes behind it: not a place.
  Bytes nearMissInFront = withChainAt(kFrom + 7001);
  put(nearMissInFront, kFrom + 5001, join({chunkHeader("01wb", 2), filler(2), chunkHeader("00dc", 300 << 10)}));
  Bytes endingAtBound = randomBytes(static_cast<std::size_t>(kSize));
  put(endingAtBound, kSize - 2000 - 36, join({chunkHeader("00dc", 10), filler(10), chunkHeader("01wb", 10), filler(10)}));
  const struct {
    const char* name;
    Bytes bytes;
    std::int64_t bound;
    std::int64_t place;
  } cases[] = {
      {"at an odd offset in the first block", withChainAt(kFrom + 1001), kSize, kFrom + 1001},
      {"at the first offset", withChainAt(kFrom), kSize, kFrom},
      {"header cut by the first block's end", withChainAt(kFrom + kBlock - 5), kSize, kFrom + kBlock - 5},
      {"id cut by the first block's end", withChainAt(kFrom + kBlock - 2), kSize, kFrom + kBlock - 2},
      {"in the third block", withChainAt(kFrom + 2 * kBlock + 7), kSize, kFrom + 2 * kBlock + 7},
      {"behind a near miss that looks beyond the block", nearMissInFront, kSize, kFrom + 7001},
      {"two chunks ending at the bound", endingAtBound, kSize - 2000, kSize - 2000 - 36},
      {"past the bound", withChainAt(kSize - 1000), kSize - 1000 + 53, -1},
      {"none", randomBytes(static_cast<std::size_t>(kSize)), kSize, -1},
  };
  const StreamCodecs codecs({});
  ScratchDir dir;
  for (const PossibleIds::Way way : everyWay()) {
    const MovieChunkIds ids(2, way);
    for (const auto& one : cases) {
      SCOPED_TRACE(testing::Message() << one.name << ", way " << static_cast<int>(way));
      FileSlot file(systemFileSystem());
      file.bind(dir.write("damage", one.bytes));
      ASSERT_EQ(file.openForReading(), 0);
      EXPECT_EQ(FindConfirmedPlace(file, ids, codecs, kFrom, one.bound), one.place);
    }
  }
}

}  // namespace
}  // namespace sembrik
