// AVI 2.0 movies past 1 GiB, made at test time by the writers users get them from, cut where
// downloads stop and repaired in place by the built sembrik-cli; the file's own indexes, ffprobe,
// ffmpeg and VLC then judge them against the complete movie.

#include <filesystem>

#include "tests/movies/big_files.h"
#include "tests/movies/odml_movie_fixture.h"

namespace sembrik::test {
namespace {

namespace fs = std::filesystem;

// The hash at the end of a frame checksum line.
std::string hashOf(const std::string& checksum) { return checksum.substr(checksum.find_last_of(' ') + 1); }

// The checks below hold the repairs to what the players make of the complete movie; here they are
// held to the complete movie itself and to what its writer says of it, so that a failure below is
// the repair's and not theirs.
TEST_P(OdmlMovie, TheChecksSeeTheCompleteMovieAsItsWriterMadeIt) {
  EXPECT_EQ(complete().probed.run.exitCode, 0) << complete().probed.run.err;
  EXPECT_EQ(complete().probed.run.err, "");
  EXPECT_EQ(complete().decoded.exitCode, 0) << complete().decoded.err;
  EXPECT_GE(complete().layout.forms.size(), 2u);
  EXPECT_GT(complete().layout.fileSize, std::int64_t{1100} << 20);
  EXPECT_TRUE(packetCoverageProblems(complete()).empty()) << lines(packetCoverageProblems(complete()));

  const KeptPart whole = keptPart(complete(), complete().layout.fileSize);
  ASSERT_GT(whole.videoFrames(), 100u);
  EXPECT_EQ(whole.videoFrames(), complete().layout.streams[whole.video].length) << "the writer's own frame count";
  const std::vector<std::string> problems = playbackProblems(complete().path, complete(), whole);
  EXPECT_TRUE(problems.empty()) << lines(problems);

  // A seek to a frame's time gives that frame, and its checksum tells it from its neighbour.
  const StreamLayout& video = complete().layout.streams[whole.video];
  for (const std::size_t frame : {whole.videoFrames() / 4, whole.videoFrames() / 2, whole.videoFrames() - 2}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const SeekFrame landed = frameAfterSeek(complete().path, static_cast<double>(frame) * video.scale / video.rate);
    const SeekFrame next = frameAfterSeek(complete().path, static_cast<double>(frame + 1) * video.scale / video.rate);
    EXPECT_EQ(landed.pts, static_cast<std::int64_t>(frame)) << landed.run.err;
    EXPECT_EQ(next.pts, static_cast<std::int64_t>(frame + 1)) << next.run.err;
    EXPECT_NE(hashOf(landed.checksum), hashOf(next.checksum));
  }
}

TEST_P(OdmlMovie, TheCompleteMovieChecksCleanAndARebuildLeavesItAsItIs) {
  const ProcessResult checked = sembrikCli("check", download());
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  expectDone(sembrikCli("rebuild", download()), download());
  const std::optional<std::int64_t> changed = firstDifference(download(), complete().path);
  EXPECT_FALSE(changed.has_value()) << "changed at byte " << changed.value_or(-1);
}

// Wherever the download stopped, the repaired copy plays exactly its complete chunks, as the
// complete movie plays them, and claims no more; the strip gives the download back byte for byte,
// and the download continued on it ends as the complete movie.
TEST_P(OdmlMovie, CutCopiesPlayTheirCompleteChunksAndStripBackToTheDownload) {
  const std::vector<OdmlCut> judged =
      GetParam().distinctCutsOnly ? cutsKeepingDistinctChunks(cuts(), complete().layout) : cuts();
  for (const OdmlCut& cut : judged) {
    SCOPED_TRACE(cut.where + ", at byte " + std::to_string(cut.length));
    cutDownload(cut);
    expectDone(sembrikCli("rebuild", download()), download());
    const KeptPart kept = keptPart(complete(), cut.length);
    const std::vector<std::string> playback = playbackProblems(download(), complete(), kept);
    EXPECT_TRUE(playback.empty()) << lines(playback);
    const std::vector<std::string> counts = headerCountProblems(download(), complete(), kept);
    EXPECT_TRUE(counts.empty()) << lines(counts);

    expectDone(sembrikCli("strip", download()), download());
    EXPECT_EQ(fs::file_size(download()), static_cast<std::uintmax_t>(cut.length))
        << "the strip must end the file where the download ended";
    continueDownload();
    const std::optional<std::int64_t> differs = firstDifference(download(), complete().path);
    EXPECT_FALSE(differs.has_value()) << "the continued download differs from the complete movie at byte "
                                      << differs.value_or(-1)
                                      << (differs.value_or(0) < cut.length ? ", which the strip did not give back" : "");
    if (differs) copyWholeFile(complete().path, download());
  }
}

const auto kWriterName = [](const ::testing::TestParamInfo<OdmlWriter>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Writers, OdmlMovie, ::testing::ValuesIn(odmlWriters()), kWriterName);

}  // namespace
}  // namespace sembrik::test
