// Real movies as download programs leave them: created at full size, their pieces written in any
// order, the missing ones zeros or holes. Repaired by the built sembrik-cli, the index must hold
// exactly the chunks that lie wholly in written data, ffprobe must read those and no other, VLC
// must find the index, and the strip must give the download back.

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engine/io/little_endian.h"
#include "tests/movies/avi_layout.h"
#include "tests/movies/media_probe.h"
#include "tests/movies/movie_clips.h"
#include "tests/movies/vlc_playback.h"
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
  std::map<std::int64_t, const MovieChunk*> chunkAt;
  for (const MovieChunk& chunk : movie.chunks) chunkAt[chunk.offset] = &chunk;
  // VLC looks for the index inside the RIFF form only; the complete movie's lies there.
  writeFile((scratch.path() / "whole.avi").string(), complete);
  const VlcPlayback wholePlayed = playWithVlc((scratch.path() / "whole.avi").string());
  ASSERT_TRUE(wholePlayed.opened()) << wholePlayed.lastWords();
  EXPECT_EQ(wholePlayed.indexWarnings(), "");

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
  std::vector<std::size_t> changedFiles;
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
      // Refused only when there is nothing to watch.
      EXPECT_TRUE(std::none_of(movie.chunks.begin(), movie.chunks.end(), [&](const MovieChunk& c) {
        return inWrittenData(movie.moviBase + c.offset, movie.moviBase + c.end(), damage.unwritten);
      })) << "refused although whole chunks were written";
      continue;
    }
    ASSERT_NE(run.out.find(files[i] + ": Done.\n"), std::string::npos) << run.out;
    // A whole download already ends in the index a rebuild would write, and keeps it.
    if (repaired != withZeros(complete, damage.unwritten)) changedFiles.push_back(i);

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
    // Players reading the file in order meet exactly the indexed chunks with data: the rest,
    // chunks whose data reaches into unwritten space among them, is hidden.
    std::vector<std::int64_t> readable;
    for (const MovieChunk& chunk : movie.chunks) {
      const std::int64_t start = movie.moviBase + chunk.offset;
      const bool written = inWrittenData(start, movie.moviBase + chunk.end(), damage.unwritten);
      EXPECT_EQ(indexed.count(chunk.offset) == 1, written) << "chunk " << chunk.id << " at " << chunk.offset;
      if (!written) continue;
      if (chunk.size > 0) readable.push_back(start + 8);  // ffprobe hands out no empty packets
      ASSERT_LE(movie.moviBase + chunk.end(), std::ssize(repaired)) << "a written chunk was cut away";
      EXPECT_TRUE(std::equal(complete.begin() + start, complete.begin() + movie.moviBase + chunk.end(), repaired.begin() + start))
          << "a written chunk changed";
    }

    // A decoder that misses the frames others refer to (the chunk with H.264's parameter sets,
    // say) speaks up; where the download stops once, in a tail, it misses none. The AVI reader
    // itself never has to.
    const bool onlyATailMissing = damage.unwritten.size() == 1 && damage.unwritten.front().end == std::ssize(complete);
    const PacketList probed = probePackets(files[i]);
    EXPECT_EQ(probed.run.exitCode, 0) << probed.run.err;
    EXPECT_EQ(probed.run.err.find("[avi @"), std::string::npos) << probed.run.err;
    if (onlyATailMissing) {
      EXPECT_EQ(probed.run.err, "");
    }
    std::vector<std::int64_t> read;
    for (const Packet& packet : probed.packets) read.push_back(packet.position);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, readable) << "ffprobe must read exactly the indexed chunks with data";
    const ProcessResult decoded = decodeAll(files[i]);
    EXPECT_EQ(decoded.err.find("[avi @"), std::string::npos) << decoded.err;
    if (onlyATailMissing) {
      EXPECT_EQ(decoded.exitCode, 0);
      EXPECT_EQ(decoded.err, "") << "ffmpeg decode";
    }
    const VlcPlayback played = playWithVlc(files[i]);
    EXPECT_TRUE(played.opened()) << played.lastWords();
    EXPECT_EQ(played.indexWarnings(), "") << "VLC did not find the new index";
    ++rebuilt;
  }
  EXPECT_GE(rebuilt, 3) << "every copy with an unwritten tail must be rebuilt";

  // The strip gives each download the rebuild changed back as the client left it, size included.
  std::vector<std::string> args = {SEMBRIK_CLI_PATH, "strip"};
  for (const std::size_t i : changedFiles) args.push_back(files[i]);
  const ProcessResult strip = runProcess(args);
  EXPECT_EQ(strip.exitCode, 0) << strip.out << strip.err;
  for (const std::size_t i : changedFiles) {
    SCOPED_TRACE(damages[i].name);
    EXPECT_TRUE(readFile(files[i]) == withZeros(complete, damages[i].unwritten)) << "the strip did not give the download back";
  }
}

INSTANTIATE_TEST_SUITE_P(CodecMixes, FullSizeDownload, ::testing::ValuesIn(codecMixes()),
                         [](const ::testing::TestParamInfo<CodecMix>& info) { return info.param.name; });

}  // namespace
}  // namespace sembrik::test
