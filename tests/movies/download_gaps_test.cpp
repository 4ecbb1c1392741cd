// Real movies as download programs leave them: created at full size, their pieces written in any
// order, the missing ones zeros or holes. Repaired by the built sembrik-cli, the index must hold
// exactly the chunks that lie wholly in written data, and ffprobe must read them all.

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engine/io/little_endian.h"
#include "tests/movies/avi_layout.h"
#include "tests/movies/media_probe.h"
#include "tests/movies/movie_clips.h"
#include "tests/support/download_copy.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

constexpr std::int64_t kKiB = 1024;

struct Damage {
  std::string name;
  std::vector<ByteRange> unwritten;
  Unwritten kind;
};

// Unwritten tails from several points, and pieces present in a random order fixed by the seed;
// the missing parts as zeros and as holes by turns.
std::vector<Damage> damagesOf(std::int64_t fileSize) {
  std::vector<Damage> damages;
  const auto kindOf = [&] { return damages.size() % 2 == 0 ? Unwritten::Zeros : Unwritten::Holes; };
  const auto named = [&](const std::string& what) { return what + (kindOf() == Unwritten::Zeros ? " as zeros" : " as holes"); };
  for (const int percent : {15, 50, 85}) {
    const std::int64_t start = fileSize * percent / 100 / (16 * kKiB) * (16 * kKiB);
    damages.push_back({named("tail from " + std::to_string(percent) + " %"), {{start, fileSize}}, kindOf()});
  }
  unsigned seed = 11;
  for (const std::int64_t piece : {16 * kKiB, 256 * kKiB, 1024 * kKiB}) {
    for (const int percent : {30, 70, 95}) {
      damages.push_back({named(std::to_string(piece / kKiB) + " KiB pieces, " + std::to_string(percent) + " % present"),
                         missingPieces(fileSize, piece, percent / 100.0, seed++), kindOf()});
    }
  }
  return damages;
}

bool inWrittenData(std::int64_t start, std::int64_t end, const std::vector<ByteRange>& unwritten) {
  return std::none_of(unwritten.begin(), unwritten.end(), [&](const ByteRange& r) { return start < r.end && r.start < end; });
}

struct LargeClip {
  ProcessResult made;
  Bytes bytes;
};

const LargeClip& largeClipOf(const CodecMix& mix, const std::string& scratchPath) {
  static std::map<std::string, LargeClip> clips;
  if (const auto known = clips.find(mix.name); known != clips.end()) return known->second;
  LargeClip clip;
  clip.made = makeLargeClip(mix, scratchPath);
  if (clip.made.exitCode == 0) clip.bytes = readFile(scratchPath);
  return clips.emplace(mix.name, std::move(clip)).first->second;
}

class FullSizeDownload : public ::testing::TestWithParam<CodecMix> {};

TEST_P(FullSizeDownload, RebuildIndexesExactlyTheChunksInWrittenDataAndDestroysNone) {
  ScratchDir scratch;
  const LargeClip& clip = largeClipOf(GetParam(), (scratch.path() / "complete.avi").string());
  ASSERT_EQ(clip.made.exitCode, 0) << clip.made.err;
  const Bytes& complete = clip.bytes;
  const MovieLayout movie = readMovieLayout(complete);
  const std::int64_t declaredEnd = movie.moviBase + movie.declaredSize;
  std::map<std::int64_t, const MovieChunk*> chunkAt;
  for (const MovieChunk& chunk : movie.chunks) chunkAt[chunk.offset] = &chunk;

  const std::vector<Damage> damages = damagesOf(std::ssize(complete));
  std::vector<std::string> files;
  for (std::size_t i = 0; i < damages.size(); ++i) {
    files.push_back((scratch.path() / ("copy" + std::to_string(i) + ".avi")).string());
    writeDownloadCopy(files.back(), complete, damages[i].unwritten, damages[i].kind);
  }
  const ProcessResult run = runProcess([&] {
    std::vector<std::string> args = {SEMBRIK_CLI_PATH, "rebuild"};
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }());

  int rebuilt = 0;
  for (std::size_t i = 0; i < damages.size(); ++i) {
    const Damage& damage = damages[i];
    SCOPED_TRACE(damage.name);
    const Bytes repaired = readFile(files[i]);
    if (!inWrittenData(0, movie.moviBase + 4, damage.unwritten)) {
      // Without its headers the file is no AVI file yet.
      EXPECT_EQ(repaired, withZeros(complete, damage.unwritten)) << "a file without headers changed";
      EXPECT_EQ(run.out.find(files[i] + ": Done.\n"), std::string::npos);
      continue;
    }
    if (run.out.find(files[i] + ": Downloaded data behind unwritten space, file not changed.\n") != std::string::npos) {
      EXPECT_EQ(repaired, withZeros(complete, damage.unwritten)) << "a refused file changed";
      // Only when behind some gap the written movie data holds no whole chunk header is there
      // nowhere to go on; the incomplete chunk at the very end may go, more written data may not.
      const auto justified = [&](const ByteRange& gap) {
        const bool written = std::any_of(damage.unwritten.begin(), damage.unwritten.end(), [&](const ByteRange& r) {
          return r.start > gap.end && r.start < declaredEnd;
        }) || std::none_of(damage.unwritten.begin(), damage.unwritten.end(), [&](const ByteRange& r) { return r.end >= declaredEnd; });
        const bool headerless = std::none_of(movie.chunks.begin(), movie.chunks.end(), [&](const MovieChunk& c) {
          const std::int64_t start = movie.moviBase + c.offset;
          return start >= gap.end && inWrittenData(start, start + 8, damage.unwritten);
        });
        return gap.end < declaredEnd && written && headerless;
      };
      EXPECT_TRUE(std::any_of(damage.unwritten.begin(), damage.unwritten.end(), justified))
          << "refused although chunk headers stand in the written data behind every gap";
      continue;
    }
    ASSERT_NE(run.out.find(files[i] + ": Done.\n"), std::string::npos) << run.out;
    ++rebuilt;

    MovieLayout layout{movie.moviBase, loadFileInteger(&repaired[static_cast<std::size_t>(movie.moviBase - 4)]), {}};
    const auto index = findIndex(repaired, layout);
    ASSERT_TRUE(index.has_value());
    const std::int64_t indexEnd = layout.moviBase + layout.declaredSize + 8 + 16 * std::ssize(*index);
    EXPECT_TRUE(std::ssize(repaired) == indexEnd || endsInOneJunkChunk(repaired, indexEnd))
        << "the file must end behind its new index, or a JUNK chunk directly behind it";

    std::set<std::int64_t> indexed;
    for (const IndexRecord& entry : *index) {
      ASSERT_NE(entry.id, std::string(4, '\0'));
      const auto chunk = chunkAt.find(entry.offset);
      ASSERT_NE(chunk, chunkAt.end()) << "entry at " << entry.offset << " points at no chunk of the movie";
      EXPECT_EQ(entry.id, chunk->second->id);
      EXPECT_EQ(entry.size, chunk->second->size);
      indexed.insert(entry.offset);
    }
    // Players reading the file in order also meet the chunks whose header was written but whose
    // data reaches into unwritten space: kept, since their bytes are downloaded data, but not indexed.
    std::set<std::int64_t> readable;
    std::set<std::int64_t> partlyWritten;
    for (const MovieChunk& chunk : movie.chunks) {
      const std::int64_t start = movie.moviBase + chunk.offset;
      const bool written = inWrittenData(start, movie.moviBase + chunk.end(), damage.unwritten);
      EXPECT_EQ(indexed.count(chunk.offset) == 1, written) << "chunk " << chunk.id << " at " << chunk.offset;
      if (!written) {
        if (inWrittenData(start, start + 8, damage.unwritten)) partlyWritten.insert(start + 8);
        continue;
      }
      if (chunk.size > 0) readable.insert(start + 8);  // ffprobe hands out no empty packets
      ASSERT_LE(movie.moviBase + chunk.end(), std::ssize(repaired)) << "a written chunk was cut away";
      EXPECT_TRUE(std::equal(complete.begin() + start, complete.begin() + movie.moviBase + chunk.end(), repaired.begin() + start))
          << "a written chunk changed";
    }

    const PacketList probed = probePackets(files[i]);
    EXPECT_EQ(probed.run.exitCode, 0) << probed.run.err;
    std::set<std::int64_t> read;
    for (const Packet& packet : probed.packets) {
      read.insert(packet.position);
      EXPECT_TRUE(readable.count(packet.position) == 1 || partlyWritten.count(packet.position) == 1)
          << "ffprobe read a packet at " << packet.position << " that is neither indexed nor a kept partial chunk";
    }
    EXPECT_TRUE(std::includes(read.begin(), read.end(), readable.begin(), readable.end()))
        << "ffprobe did not read every indexed chunk";
  }
  EXPECT_GE(rebuilt, 3) << "every copy with an unwritten tail must be rebuilt";
}

INSTANTIATE_TEST_SUITE_P(CodecMixes, FullSizeDownload, ::testing::ValuesIn(codecMixes()),
                         [](const ::testing::TestParamInfo<CodecMix>& info) { return info.param.name; });

}  // namespace
}  // namespace sembrik::test
