// Real movies, written by ffmpeg at test time, cut like stopped downloads and repaired by the
// built sembrik-cli; ffprobe and ffmpeg then judge whether they play.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/movies/avi_layout.h"
#include "tests/movies/cut_plan.h"
#include "tests/movies/media_probe.h"
#include "tests/movies/movie_clips.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

ProcessResult sembrikCli(const std::string& command, const std::vector<std::string>& files) {
  std::vector<std::string> args = {SEMBRIK_CLI_PATH, command};
  args.insert(args.end(), files.begin(), files.end());
  return runProcess(args);
}

// Every file ended with " Done." and the run says so by its status.
void expectDone(const ProcessResult& run, const std::vector<std::string>& files) {
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const std::string& file : files) {
    EXPECT_NE(run.out.find(file + ": Done.\n"), std::string::npos) << file << " not done:\n" << run.out << run.err;
  }
}

void expectClean(const ProcessResult& run, const std::string& what) {
  EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
  EXPECT_EQ(run.err, "") << what;
}

// What identifies a packet apart from its key flag, which follows the index.
std::vector<std::string> packetPlaces(const std::vector<Packet>& packets) {
  std::vector<std::string> places;
  for (const Packet& p : packets) {
    places.push_back(std::to_string(p.stream) + ":" + std::to_string(p.size) + "@" + std::to_string(p.position));
  }
  return places;
}

std::vector<std::string> entryPlaces(const std::vector<IndexRecord>& entries) {
  std::vector<std::string> places;
  for (const IndexRecord& e : entries) {
    places.push_back(e.id + ":" + std::to_string(e.size) + "@" + std::to_string(e.offset));
  }
  return places;
}

// The entries whose flags differ, a few of them named, or "" when all agree.
std::string flagMismatches(const std::vector<IndexRecord>& rebuilt, const std::vector<IndexRecord>& encoders) {
  if (rebuilt.size() != encoders.size()) {
    return std::to_string(rebuilt.size()) + " entries instead of " + std::to_string(encoders.size());
  }
  std::ostringstream text;
  int mismatches = 0;
  for (std::size_t i = 0; i < rebuilt.size(); ++i) {
    if (rebuilt[i].flags == encoders[i].flags) continue;
    if (++mismatches <= 5) {
      text << " entry " << i << " " << encoders[i].id << " size " << encoders[i].size << ": 0x" << std::hex
           << rebuilt[i].flags << " instead of 0x" << encoders[i].flags << std::dec << ";";
    }
  }
  if (mismatches == 0) return "";
  return std::to_string(mismatches) + " of " + std::to_string(rebuilt.size()) + " flags differ:" + text.str();
}

// Per stream number, the entries of an index, those of them that are empty, and their bytes.
struct IndexedStream {
  std::int64_t entries = 0;
  std::int64_t empty = 0;
  std::int64_t bytes = 0;
};

std::map<int, IndexedStream> indexedStreams(const std::vector<IndexRecord>& index) {
  std::map<int, IndexedStream> streams;
  for (const IndexRecord& e : index) {
    if (e.id.size() != 4 || !std::isdigit(static_cast<unsigned char>(e.id[0])) ||
        !std::isdigit(static_cast<unsigned char>(e.id[1]))) {
      continue;
    }
    IndexedStream& stream = streams[(e.id[0] - '0') * 10 + (e.id[1] - '0')];
    ++stream.entries;
    stream.empty += e.size == 0;
    stream.bytes += e.size;
  }
  return streams;
}

// A clip as ffmpeg wrote it and ffprobe read it. Made once per process and mix: every test of a
// mix starts from the same bytes, and making them is most of a test's cost.
struct Clip {
  ProcessResult made;
  Bytes bytes;
  PacketList packets;
};

const Clip& clipOf(const CodecMix& mix, const std::string& scratchPath) {
  static std::map<std::string, Clip> clips;
  if (const auto known = clips.find(mix.name); known != clips.end()) return known->second;
  Clip clip;
  clip.made = makeClip(mix, scratchPath);
  if (clip.made.exitCode == 0) {
    clip.bytes = readFile(scratchPath);
    clip.packets = probePackets(scratchPath);
  }
  return clips.emplace(mix.name, std::move(clip)).first->second;
}

class RealMovie : public ::testing::TestWithParam<CodecMix> {
protected:
  void SetUp() override {
    if (!ffmpegHasEncoder(GetParam().videoEncoder)) {
      GTEST_SKIP() << "this ffmpeg has no encoder " << GetParam().videoEncoder << " (ffmpeg -encoders)";
    }
    completePath_ = (scratch_.path() / "complete.avi").string();
    const Clip& clip = clipOf(GetParam(), completePath_);
    ASSERT_EQ(clip.made.exitCode, 0) << "ffmpeg could not write the clip; the tests need Debian's ffmpeg "
                                        "(tools/packages.txt): "
                                     << clip.made.err;
    ASSERT_EQ(clip.packets.run.exitCode, 0) << clip.packets.run.err;
    ASSERT_FALSE(clip.packets.packets.empty());
    complete_ = clip.bytes;
    writeFile(completePath_, complete_);
    completePackets_ = clip.packets;
    movie_ = readMovieLayout(complete_);
    const auto index = findIndex(complete_, movie_);
    ASSERT_TRUE(index.has_value()) << "ffmpeg wrote no idx1";
    encodersIndex_ = *index;
    // The comparisons below pair index entries with chunks by position.
    ASSERT_EQ(entryPlaces(encodersIndex_), chunkPlaces(movie_.chunks.size()));
  }

  std::vector<std::string> chunkPlaces(std::size_t count) const {
    std::vector<std::string> places;
    for (std::size_t i = 0; i < count; ++i) {
      const MovieChunk& c = movie_.chunks[i];
      places.push_back(c.id + ":" + std::to_string(c.size) + "@" + std::to_string(c.offset));
    }
    return places;
  }

  std::vector<IndexRecord> encodersEntries(std::size_t count) const {
    return {encodersIndex_.begin(), encodersIndex_.begin() + static_cast<std::ptrdiff_t>(count)};
  }

  // Where the first chunk that a cut leaves out starts, or the end of the movie data.
  std::int64_t keptEnd(std::size_t keptChunks) const {
    return movie_.moviBase +
           (keptChunks < movie_.chunks.size() ? movie_.chunks[keptChunks].offset : movie_.chunks.back().end());
  }

  // Where the rebuild of a cut copy puts its index, which the movie list then reaches: right
  // behind the kept chunks when the download ends there; else behind the whole download, the
  // rest of which it hides behind one JUNK header (a whole header, and at an even distance from
  // the kept chunks, as chunks stand).
  std::int64_t indexPosition(const Cut& cut) const {
    const std::int64_t end = keptEnd(cut.keptChunks);
    if (cut.length == end) return end;
    return std::max(cut.length + ((cut.length - end) & 1), end + 8);
  }

  std::vector<Packet> packetsBefore(std::int64_t position) const {
    std::vector<Packet> kept;
    for (const Packet& p : completePackets_.packets) {
      if (p.position < position) kept.push_back(p);
    }
    return kept;
  }

  std::string writeCopy(const std::string& name, std::int64_t length) const {
    return scratch_.write(name, Bytes(complete_.begin(), complete_.begin() + length));
  }

  // Cut copies, all repaired by one run of the command line, as a user would over a folder.
  std::vector<std::string> rebuiltCutCopies(const std::vector<Cut>& cuts) const {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      files.push_back(writeCopy("cut" + std::to_string(i) + ".avi", cuts[i].length));
    }
    expectDone(sembrikCli("rebuild", files), files);
    return files;
  }

  std::string rebuiltCompleteCopy() const {
    const std::string file = writeCopy("whole.avi", static_cast<std::int64_t>(complete_.size()));
    expectDone(sembrikCli("rebuild", {file}), {file});
    return file;
  }

  // The encoder flagged its own key frames; a codec-aware rebuild must flag the same chunks, of
  // the whole file and of every cut copy.
  void expectTheEncodersKeyFlags() const {
    if (!GetParam().keyFramesUnmarked.empty()) GTEST_SKIP() << GetParam().keyFramesUnmarked;
    const std::string whole = rebuiltCompleteCopy();
    const auto wholeIndex = findIndex(readFile(whole), readMovieLayout(readFile(whole)));
    ASSERT_TRUE(wholeIndex.has_value());
    EXPECT_EQ(flagMismatches(*wholeIndex, encodersIndex_), "") << "complete file";

    const std::vector<Cut> cuts = planCuts(movie_);
    const std::vector<std::string> files = rebuiltCutCopies(cuts);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const Bytes repaired = readFile(files[i]);
      const auto index = findIndex(repaired, readMovieLayout(repaired));
      ASSERT_TRUE(index.has_value()) << cuts[i].where;
      EXPECT_EQ(flagMismatches(*index, encodersEntries(cuts[i].keptChunks)), "") << cuts[i].where;
    }
  }

  // A player seeking into the middle of the repaired movie must decode from there without error,
  // starting at the key frame the encoder's index gives.
  void expectSeekingLandsOnTheEncodersKeyFrame() const {
    if (!GetParam().seekUnjudged.empty()) GTEST_SKIP() << GetParam().seekUnjudged;
    const double seconds = GetParam().seekSeconds();
    const Cut lateCut = planCuts(movie_).back();
    const std::string file = rebuiltCutCopies({lateCut}).front();
    expectClean(decodeAfterSeek(file, seconds), "ffmpeg seek and decode");
    if (!GetParam().keyFramesUnmarked.empty()) {
      GTEST_SKIP() << "where the seek lands is not checked: " << GetParam().keyFramesUnmarked;
    }

    const PacketList expected = videoPacketAfterSeek(completePath_, seconds);
    ASSERT_EQ(expected.packets.size(), 1u) << expected.run.err;
    ASSERT_GT(expected.packets.front().position, keptEnd(1)) << "the seek must land past the first chunks";
    ASSERT_LT(expected.packets.front().position, lateCut.length) << "the seek must land in the repaired part";
    const PacketList landed = videoPacketAfterSeek(file, seconds);
    expectClean(landed.run, "ffprobe seek");
    EXPECT_EQ(packetPlaces(landed.packets), packetPlaces(expected.packets));
  }

  ScratchDir scratch_;
  std::string completePath_;
  Bytes complete_;
  MovieLayout movie_;
  std::vector<IndexRecord> encodersIndex_;
  PacketList completePackets_;
};

TEST_P(RealMovie, CutCopiesKeepExactlyTheirCompleteChunksAndPlay) {
  const std::vector<Cut> cuts = planCuts(movie_);
  const std::vector<std::string> files = rebuiltCutCopies(cuts);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const Cut& cut = cuts[i];
    SCOPED_TRACE(cut.where + ", at byte " + std::to_string(cut.length) + " of " + std::to_string(complete_.size()));
    const Bytes repaired = readFile(files[i]);
    const MovieLayout layout = readMovieLayout(repaired);
    const std::int64_t end = keptEnd(cut.keptChunks);
    const std::int64_t indexAt = indexPosition(cut);

    EXPECT_EQ(layout.moviBase, movie_.moviBase);
    EXPECT_EQ(layout.moviBase + layout.declaredSize, indexAt) << "the movie list must end at the new index";
    EXPECT_TRUE(std::equal(repaired.begin() + layout.moviBase, repaired.begin() + end, complete_.begin() + layout.moviBase))
        << "the kept chunks must keep their bytes";
    if (indexAt > end) {
      EXPECT_EQ(Bytes(repaired.begin() + end, repaired.begin() + end + 8), join({text("JUNK"), le32(static_cast<std::int32_t>(indexAt - end - 8))}))
          << "the rest of the download must stand behind one JUNK header reaching to the index";
      const std::int64_t keptFrom = std::min(end + 8, cut.length);
      EXPECT_TRUE(std::equal(repaired.begin() + keptFrom, repaired.begin() + cut.length, complete_.begin() + keptFrom))
          << "the downloaded bytes behind the JUNK header must stay";
      EXPECT_TRUE(std::all_of(repaired.begin() + std::max(end + 8, cut.length), repaired.begin() + indexAt,
                              [](std::uint8_t b) { return b == 0; }));
    }
    const auto index = findIndex(repaired, layout);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(entryPlaces(*index), entryPlaces(encodersEntries(cut.keptChunks)));
    const std::int64_t indexEnd = indexAt + 8 + 16 * static_cast<std::int64_t>(cut.keptChunks);
    EXPECT_TRUE(static_cast<std::int64_t>(repaired.size()) == indexEnd || endsInOneJunkChunk(repaired, indexEnd))
        << "the file must end behind its new index, or a JUNK chunk directly behind it";

    const PacketList probed = probePackets(files[i]);
    expectClean(probed.run, "ffprobe");
    EXPECT_EQ(packetPlaces(probed.packets), packetPlaces(packetsBefore(end)));
    // With no packet at all there is nothing to decode, and ffmpeg says so as an error.
    if (cut.keptChunks > 0) expectClean(decodeAll(files[i]), "ffmpeg decode");
  }
}

TEST_P(RealMovie, RebuiltCompleteFileKeepsEveryChunkAndPlaysInFull) {
  const std::string file = rebuiltCompleteCopy();
  const Bytes rebuilt = readFile(file);
  const MovieLayout layout = readMovieLayout(rebuilt);
  EXPECT_EQ(layout.declaredSize, movie_.declaredSize);
  ASSERT_EQ(rebuilt.size(), complete_.size()) << "the new index must take the old one's place";
  const std::int64_t indexAt = layout.moviBase + layout.declaredSize;
  EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.begin() + indexAt, complete_.begin()));
  const auto index = findIndex(rebuilt, layout);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(entryPlaces(*index), entryPlaces(encodersIndex_));

  const PacketList probed = probePackets(file);
  expectClean(probed.run, "ffprobe");
  EXPECT_EQ(packetPlaces(probed.packets), packetPlaces(completePackets_.packets));
  expectClean(decodeAll(file), "ffmpeg decode");
}

TEST_P(RealMovie, KeyFlagsOfTheNewIndexMatchTheEncoders) { expectTheEncodersKeyFlags(); }

TEST_P(RealMovie, SeekingIntoTheRepairedMovieStartsAtTheEncodersKeyFrame) { expectSeekingLandsOnTheEncodersKeyFrame(); }

// A player trusts the header's counts as far as the index goes: after a rebuild, the total frames
// are the video stream's index entries, and each stream's length is what its indexed chunks hold.
// ffprobe reads no packet from an empty chunk (a dropped frame), which still counts as a frame;
// a stream with a sample size counts samples, not packets.
TEST_P(RealMovie, RebuiltCutCopiesClaimNoMoreThanTheirIndexHolds) {
  const std::vector<Cut> cuts = planCuts(movie_);
  const std::vector<std::string> files = rebuiltCutCopies(cuts);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // With no complete chunk there is nothing to play, and the counts stay.
    if (cuts[i].keptChunks == 0) continue;
    SCOPED_TRACE(cuts[i].where);
    const Bytes repaired = readFile(files[i]);
    const HeaderCountsRead counts = readHeaderCounts(repaired);
    const auto index = findIndex(repaired, readMovieLayout(repaired));
    ASSERT_TRUE(index.has_value());
    std::map<int, IndexedStream> indexed = indexedStreams(*index);
    const StreamFramesList probed = probeStreamFrames(files[i]);
    expectClean(probed.run, "ffprobe");
    ASSERT_EQ(probed.streams.size(), counts.streams.size());

    for (std::size_t s = 0; s < counts.streams.size(); ++s) {
      SCOPED_TRACE("stream " + std::to_string(s) + " " + counts.streams[s].type);
      const IndexedStream& held = indexed[static_cast<int>(s)];
      const StreamFrames& frames = probed.streams[s];
      const bool video = counts.streams[s].type == "vids";
      if (video) {
        EXPECT_EQ(counts.totalFrames, held.entries) << "avih total frames";
      }
      EXPECT_EQ(frames.read, held.entries - held.empty) << "packets read";
      if (video || counts.streams[s].sampleSize == 0) {
        EXPECT_EQ(frames.claimed, held.entries);
        EXPECT_EQ(frames.claimed, frames.read + held.empty);
      } else {
        EXPECT_EQ(frames.claimed, held.bytes / counts.streams[s].sampleSize);
      }
    }
  }
}

// The strip gives the download back byte for byte, size included, and a download continued on
// it, from the file's length as download clients resume, ends as the complete movie, byte for
// byte, wherever it had stopped.
TEST_P(RealMovie, StripThenAppendingTheRestGivesTheCompleteMovie) {
  const std::vector<Cut> cuts = planCuts(movie_);
  const std::vector<std::string> files = rebuiltCutCopies(cuts);
  expectDone(sembrikCli("strip", files), files);
  std::string insideData;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(cuts[i].where);
    const std::int64_t end = cuts[i].length;
    const Bytes stripped = readFile(files[i]);
    ASSERT_EQ(static_cast<std::int64_t>(stripped.size()), end) << "the strip must end the file where the download ended";
    EXPECT_TRUE(std::equal(stripped.begin(), stripped.end(), complete_.begin())) << "the download's bytes must be back";
    {
      std::ofstream resume(files[i], std::ios::binary | std::ios::app);
      resume.write(reinterpret_cast<const char*>(complete_.data() + end), static_cast<std::streamsize>(complete_.size()) - end);
      ASSERT_TRUE(resume.good());
    }
    EXPECT_TRUE(readFile(files[i]) == complete_);
    if (cuts[i].kind == CutKind::InsideData) insideData = files[i];
  }

  // Players find the encoder's index again, and a repair of the finished download changes nothing.
  ASSERT_FALSE(insideData.empty());
  const PacketList probed = probePackets(insideData);
  expectClean(probed.run, "ffprobe");
  EXPECT_EQ(packetPlaces(probed.packets), packetPlaces(completePackets_.packets));
  expectClean(decodeAll(insideData), "ffmpeg decode");
  expectDone(sembrikCli("rebuild", {insideData}), {insideData});
  EXPECT_TRUE(readFile(insideData) == complete_);
}

// Every other video encoder that writes AVI, alone: how a cut or a strip treats the chunks does
// not hang on the codec, its key frames do.
class EncoderKeyFrames : public RealMovie {};

TEST_P(EncoderKeyFrames, KeyFlagsOfTheNewIndexMatchTheEncoders) { expectTheEncodersKeyFlags(); }

TEST_P(EncoderKeyFrames, SeekingIntoTheRepairedMovieStartsAtTheEncodersKeyFrame) {
  expectSeekingLandsOnTheEncodersKeyFrame();
}

const auto kMixName = [](const ::testing::TestParamInfo<CodecMix>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(CodecMixes, RealMovie, ::testing::ValuesIn(codecMixes()), kMixName);
INSTANTIATE_TEST_SUITE_P(VideoEncoders, EncoderKeyFrames, ::testing::ValuesIn(videoEncoderClips()), kMixName);

}  // namespace
}  // namespace sembrik::test
