// The checks of the repaired AVI 2.0 movies must be able to fail: copies of a movie broken on
// purpose, each as a faulty repair could leave it, are caught by the checks named.

#include <algorithm>
#include <stdexcept>

#include "tests/movies/big_files.h"
#include "tests/movies/odml_movie_fixture.h"

namespace sembrik::test {
namespace {

void expectCaughtBy(const std::vector<std::string>& problems, const std::vector<std::string>& checks) {
  for (const std::string& check : checks) {
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [&](const std::string& problem) { return problem.find(check) != std::string::npos; }))
        << "not caught by '" << check << "'; caught:" << lines(problems);
  }
}

std::string le32(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
}

std::uint32_t fromLe32(const std::string& bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(static_cast<std::size_t>(i)));
  return value;
}

class OdmlChecks : public OdmlMovie {
protected:
  KeptPart whole() const { return keptPart(complete(), complete().layout.fileSize); }

  // Where the video's standard index entry for the frame stands.
  std::int64_t videoEntryAt(std::size_t frame) const {
    const StreamLayout& video = complete().layout.streams[whole().video];
    for (const SuperIndexEntry& entry : video.superIndex) {
      const auto index = readStandardIndex(complete().path, static_cast<std::int64_t>(entry.offset));
      if (!index) break;
      if (frame < index->entries.size()) return static_cast<std::int64_t>(entry.offset) + 32 + 8 * static_cast<std::int64_t>(frame);
      frame -= index->entries.size();
    }
    throw std::runtime_error("no index entry for the frame");
  }

  // Judges the download with the bytes at the offset replaced, then puts them back.
  std::vector<std::string> problemsWith(std::int64_t at, const std::string& bytes) const {
    const std::string original = readBytes(download(), at, bytes.size());
    overwriteBytes(download(), at, bytes);
    std::vector<std::string> problems = playbackProblems(download(), complete(), whole());
    overwriteBytes(download(), at, original);
    return problems;
  }

  // Judges the download cut and not repaired, then continues it.
  void expectUnrepairedCutCaught(const OdmlCut& cut, const std::vector<std::string>& checks,
                                 const std::vector<std::string>& countChecks) const {
    SCOPED_TRACE(cut.where);
    cutDownload(cut);
    const KeptPart kept = keptPart(complete(), cut.length);
    expectCaughtBy(playbackProblems(download(), complete(), kept), checks);
    expectCaughtBy(headerCountProblems(download(), complete(), kept), countChecks);
    continueDownload();
  }
};

TEST_P(OdmlChecks, CatchACutCopyLeftUnrepaired) {
  expectUnrepairedCutCaught(cuts().front(),
                            {"leads to no standard index", "ffprobe read", "duration of", "ffmpeg decoding it all says",
                             "VLC warns", "VLC took"},
                            {"avih total frames", "dmlh total frames", "strh length"});
  expectUnrepairedCutCaught(cuts()[5], {"VLC took", "its standard indexes hold", "duration of"},
                            {"dmlh total frames", "strh length"});
}

TEST_P(OdmlChecks, CatchASuperIndexEntryPointingToNothing) {
  const StreamLayout& video = complete().layout.streams[whole().video];
  const std::int64_t secondEntry = video.superIndexAt + 8 + 24 + 16;
  const std::vector<std::string> problems =
      problemsWith(secondEntry, le32(static_cast<std::uint32_t>(complete().layout.fileSize + 4096)) + le32(0));
  expectCaughtBy(problems, {"leads to no standard index", "VLC took"});
}

TEST_P(OdmlChecks, CatchAStandardIndexEntrySentToTheNextFrame) {
  const std::size_t frame = whole().videoFrames() - 2;
  const std::vector<std::string> problems = problemsWith(videoEntryAt(frame), readBytes(download(), videoEntryAt(frame + 1), 8));
  expectCaughtBy(problems, {"its standard indexes hold", "ffprobe read", "a seek to frame " + std::to_string(frame)});
}

// Players read an interleaved movie by its chunk headers and use the index to seek: only the
// file's own index check sees a size the index alone gets wrong.
TEST_P(OdmlChecks, CatchAStandardIndexEntryOfHalfItsChunksSize) {
  const std::int64_t sizeField = videoEntryAt(whole().videoFrames() / 3) + 4;
  const std::uint32_t written = fromLe32(readBytes(download(), sizeField, 4));
  const std::uint32_t notKey = written & 0x80000000u;
  expectCaughtBy(problemsWith(sizeField, le32(notKey | (written & 0x7fffffffu) / 2)), {"its standard indexes hold"});
}

TEST_P(OdmlChecks, CatchAChunkHeaderClaimingHalfItsData) {
  const KeptPart movie = whole();
  const StoredChunk& chunk = movie.streams[movie.video][movie.videoFrames() / 3];
  expectCaughtBy(problemsWith(chunk.at + 4, le32(chunk.size / 2)), {"ffprobe read", "ffmpeg decoding it all says"});
}

INSTANTIATE_TEST_SUITE_P(BrokenCopies, OdmlChecks, ::testing::Values(odmlWriters().front()),
                         [](const ::testing::TestParamInfo<OdmlWriter>& info) { return info.param.name; });

}  // namespace
}  // namespace sembrik::test
