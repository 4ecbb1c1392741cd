// Real download clients stopped where the test's server or seeder stops giving data, the partial
// file rebuilt by sembrik-cli, watched by ffprobe and ffmpeg, stripped, and the same client
// resumed on it: whatever the client wrote must be indexed or kept, players must meet only what
// the index holds, the strip must give the download back byte for byte, and the resumed download
// must end as the original movie.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "tests/clients/download_checks.h"
#include "tests/clients/download_session.h"
#include "tests/movies/media_probe.h"
#include "tests/movies/movie_clips.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kCliDeadline = 60s;

struct DownloadCase {
  ClientPlan plan;
  CodecMix mix;
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.plan.name << " of " << c.mix.name; }

std::string caseName(const ::testing::TestParamInfo<DownloadCase>& info) {
  return info.param.plan.name + "_" + info.param.mix.name;
}

// The complete movie and what the players print for it, made once per process.
struct Movie {
  ProcessResult made;
  Bytes bytes;
  std::string path;
  std::string decodeErrors;
};

const Movie& movieOf(const CodecMix& mix) {
  static std::map<std::string, Movie> movies;
  static const ScratchDir folder;
  if (const auto known = movies.find(mix.name); known != movies.end()) return known->second;
  Movie movie;
  movie.path = (folder.path() / (mix.name + ".avi")).string();
  // 8 s: 4 to 6 MB, so that aria2 splits it among four connections.
  CodecMix longer = mix;
  longer.seconds = 8;
  movie.made = makeLargeClip(longer, movie.path);
  if (movie.made.exitCode == 0) {
    movie.bytes = readFile(movie.path);
    movie.decodeErrors = decodeAll(movie.path).err;
  }
  return movies.emplace(mix.name, std::move(movie)).first->second;
}

ProcessResult sembrikCli(const std::string& operation, const std::string& file) {
  return runProcess({SEMBRIK_CLI_PATH, operation, file}, kCliDeadline);
}

bool done(const ProcessResult& run, const std::string& file) {
  return run.out.find(file + ": Done.\n") != std::string::npos;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// Stops the client short and gives its partial file.
Bytes stopShort(DownloadSession& session, const Movie& movie) {
  const ProcessResult run = session.stopShort();
  EXPECT_FALSE(run.timedOut) << "the client did not stop by itself:\n" << run.out << run.err;
  if (!std::filesystem::exists(session.file())) {
    ADD_FAILURE() << "the client wrote no file:\n" << run.out << run.err;
    return {};
  }
  Bytes partial = readFile(session.file());
  EXPECT_NE(partial, movie.bytes) << "the client was not stopped short";
  return partial;
}

void expectResumedToTheMovie(DownloadSession& session, const Movie& movie) {
  const ProcessResult run = session.resume();
  ASSERT_FALSE(run.timedOut) << "the resumed client did not end by itself:\n" << run.out << run.err;
  EXPECT_EQ(firstDifference(movie.bytes, readFile(session.file())), "")
      << "the resumed download did not end as the movie; client said:\n" << run.out << run.err;
}

// A client's download of the case's movie, stopped short where the test's side stops it.
class StoppedDownload : public ::testing::TestWithParam<DownloadCase> {
protected:
  void SetUp() override {
    clip = &movieOf(GetParam().mix);
    ASSERT_EQ(clip->made.exitCode, 0) << clip->made.err;
    session = openSession(GetParam().plan, clip->bytes, scratch.path(), "movie.avi");
    partial = stopShort(*session, *clip);
    ASSERT_FALSE(partial.empty());
    chunks = chunksWritten(clip->bytes, partial);
  }

  bool anyChunkWritten() const {
    return std::any_of(chunks.begin(), chunks.end(), [](const ChunkWritten& c) { return c.written; });
  }

  const Movie* clip = nullptr;
  ScratchDir scratch;
  std::unique_ptr<DownloadSession> session;
  Bytes partial;
  std::vector<ChunkWritten> chunks;
};

class ClientDownload : public StoppedDownload {};

TEST_P(ClientDownload, RebuildShowsWhatWasWrittenStripGivesItBackAndTheClientFinishes) {
  const Movie& movie = *clip;
  const std::string& file = session->file();
  ASSERT_TRUE(anyChunkWritten()) << "the stopping point leaves no whole chunk to judge the rebuild by";
  const ProcessResult rebuild = sembrikCli("rebuild", file);
  ASSERT_FALSE(rebuild.timedOut);
  const bool rebuilt = done(rebuild, file);
  EXPECT_TRUE(rebuilt) << "the rebuild refused a download with whole chunks to watch:\n" << rebuild.out << rebuild.err;

  if (rebuilt) {
    const Bytes repaired = readFile(file);
    const FoundIndex index = indexOf(repaired);
    EXPECT_EQ(joined(indexFaults(movie.bytes, chunks, repaired, index)), "") << "the index against what was written";
    EXPECT_EQ(joined(packetFaults(file, index)), "") << "what ffprobe reads against the index";
    EXPECT_EQ(joined(newErrorLines(movie.decodeErrors, decodeAll(file).err)), "")
        << "decoding the whole file printed what the complete movie does not";
    if (const double middle = middleOfIndexedVideo(movie.bytes, index, GetParam().mix.framesPerSecond); middle >= 0) {
      EXPECT_EQ(joined(newErrorLines(decodeAfterSeek(movie.path, middle).err, decodeAfterSeek(file, middle).err)), "")
          << "a seek to " << middle << " s printed what the complete movie does not";
    }

    const ProcessResult strip = sembrikCli("strip", file);
    ASSERT_FALSE(strip.timedOut);
    EXPECT_TRUE(done(strip, file)) << strip.out << strip.err;
  }
  EXPECT_EQ(firstDifference(partial, readFile(file)), "") << "rebuild and strip must give the download back";

  expectResumedToTheMovie(*session, movie);
}

// The harness itself, without sembrik: the client stops short where the test's side stops and,
// resumed on its untouched file, ends with the movie.
class ClientHarness : public StoppedDownload {};

TEST_P(ClientHarness, StopsShortAndFinishesTheMovieWhenResumedOnItsOwnFile) {
  EXPECT_TRUE(anyChunkWritten());
  EXPECT_FALSE(std::all_of(chunks.begin(), chunks.end(), [](const ChunkWritten& c) { return c.written; }));
  expectResumedToTheMovie(*session, *clip);
}

// The mixes of the issue: MPEG-4 and H.264 with MP3, Motion JPEG with PCM.
std::vector<CodecMix> issueMixes() {
  std::vector<CodecMix> mixes;
  for (const CodecMix& mix : codecMixes()) {
    if (mix.name == "Mpeg4WithMp3" || mix.name == "H264WithMp3" || mix.name == "MotionJpegWithPcm") mixes.push_back(mix);
  }
  return mixes;
}

ClientPlan curl(int percent) {
  return {.name = "Curl" + std::to_string(percent), .client = Client::Curl, .servedShare = percent / 100.0};
}

ClientPlan aria2Http(const std::string& allocation, int percent) {
  std::string name = allocation;
  name[0] = static_cast<char>(std::toupper(name[0]));
  return {.name = "Aria2" + name + std::to_string(percent), .client = Client::Aria2Http,
          .servedShare = percent / 100.0, .allocation = allocation};
}

ClientPlan torrent(const std::string& name, const std::string& allocation, int pieceKiB, double heldShare,
                   bool withTail, unsigned seed, bool headAndTailFirst) {
  std::string allocationName = allocation;
  allocationName[0] = static_cast<char>(std::toupper(allocationName[0]));
  return {.name = name + allocationName + std::to_string(pieceKiB) + "KiB", .client = Client::Aria2Torrent,
          .allocation = allocation, .pieceKiB = pieceKiB, .heldShare = heldShare, .withTail = withTail, .seed = seed,
          .headAndTailFirst = headAndTailFirst};
}

// Every plan with every mix, or with the mixes in turn when the plans vary enough by themselves.
std::vector<DownloadCase> casesOf(const std::vector<ClientPlan>& plans, bool mixesInTurn) {
  const std::vector<CodecMix> mixes = issueMixes();
  std::vector<DownloadCase> cases;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    for (std::size_t m = 0; m < mixes.size(); ++m) {
      if (!mixesInTurn || m == p % mixes.size()) cases.push_back({plans[p], mixes[m]});
    }
  }
  return cases;
}

const std::vector<ClientPlan> kCurlPlans = {curl(25), curl(60), curl(90)};
const std::vector<ClientPlan> kAria2Plans = {aria2Http("prealloc", 35), aria2Http("prealloc", 75), aria2Http("trunc", 35),
                                             aria2Http("trunc", 75), aria2Http("falloc", 55), aria2Http("none", 55)};
// The seeder holds the first piece and half of the others in a random order: pieces scattered
// over the whole file, the movie's own index among them or not.
const std::vector<ClientPlan> kTorrentPlans = {torrent("TorrentScattered", "prealloc", 256, 0.5, false, 1, false),
                                               torrent("TorrentScattered", "trunc", 64, 0.5, false, 2, false),
                                               torrent("TorrentScattered", "none", 128, 0.6, false, 3, false)};
// As previewing people download: the start of the movie and its end, with its index, first.
const std::vector<ClientPlan> kHeadTailPlans = {torrent("TorrentHeadTail", "prealloc", 16, 0.4, true, 0, true),
                                                torrent("TorrentHeadTail", "falloc", 64, 0.3, true, 0, true),
                                                torrent("TorrentHeadTail", "trunc", 256, 0.6, true, 0, true)};

INSTANTIATE_TEST_SUITE_P(Curl, ClientDownload, ::testing::ValuesIn(casesOf(kCurlPlans, false)), caseName);
INSTANTIATE_TEST_SUITE_P(Aria2Http, ClientDownload, ::testing::ValuesIn(casesOf(kAria2Plans, false)), caseName);
INSTANTIATE_TEST_SUITE_P(TorrentScattered, ClientDownload, ::testing::ValuesIn(casesOf(kTorrentPlans, true)), caseName);
INSTANTIATE_TEST_SUITE_P(TorrentHeadTail, ClientDownload, ::testing::ValuesIn(casesOf(kHeadTailPlans, true)), caseName);

INSTANTIATE_TEST_SUITE_P(Curl, ClientHarness, ::testing::Values(DownloadCase{curl(60), issueMixes()[0]}), caseName);
INSTANTIATE_TEST_SUITE_P(Aria2Http, ClientHarness,
                         ::testing::Values(DownloadCase{aria2Http("prealloc", 50), issueMixes()[0]},
                                           DownloadCase{aria2Http("trunc", 50), issueMixes()[0]}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(TorrentScattered, ClientHarness, ::testing::Values(DownloadCase{kTorrentPlans[0], issueMixes()[0]}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(TorrentHeadTail, ClientHarness, ::testing::Values(DownloadCase{kHeadTailPlans[0], issueMixes()[0]}),
                         caseName);

}  // namespace
}  // namespace sembrik::test
