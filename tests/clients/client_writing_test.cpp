// Real download clients still running with the file open, stuck where the test's server or
// seeder stops giving data: sembrik-cli must answer with one line and leave the file to them,
// and the client, given the rest, must end with the original movie.

#include <gtest/gtest.h>

#include "tests/clients/download_session.h"
#include "tests/movies/movie_clips.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

using namespace std::chrono_literals;

struct WritingCase {
  ClientPlan plan;
  std::string program;  // as the system names the client's process
};

void PrintTo(const WritingCase& c, std::ostream* out) { *out << c.plan.name; }

const Bytes& movie() {
  static const ScratchDir folder;
  static const Bytes bytes = [] {
    CodecMix mix;
    for (const CodecMix& known : codecMixes()) {
      if (known.name == "Mpeg4WithMp3") mix = known;
    }
    mix.seconds = 8;  // about 5 MB, so that aria2 splits it among four connections
    const std::string path = (folder.path() / "movie.avi").string();
    const ProcessResult made = makeLargeClip(mix, path);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.exitCode == 0 ? readFile(path) : Bytes{};
  }();
  return bytes;
}

// Every byte as it was, or as the movie has it: the client went on writing what it had been
// given (into unwritten space, or behind the end), and nothing else touched the file.
bool onlyTheClientWrote(const Bytes& before, const Bytes& after) {
  if (after.size() > movie().size()) return false;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::uint8_t was = i < before.size() ? before[i] : 0;
    if (after[i] != was && after[i] != movie()[i]) return false;
  }
  return true;
}

class WhileWriting : public ::testing::TestWithParam<WritingCase> {};

TEST_P(WhileWriting, EveryCommandAnswersWithOneLineAndTheClientEndsWithTheMovie) {
  ASSERT_FALSE(movie().empty());
  const ScratchDir dir;
  const std::unique_ptr<HeldDownload> download = holdDownload(GetParam().plan, movie(), dir.path(), "movie.avi");
  std::string why;
  ASSERT_TRUE(download->hold(why)) << why;
  const std::string& file = download->file();
  const Bytes before = readFile(file);
  const std::string line = file + ": The file is being written by " + GetParam().program + " (process " +
                           std::to_string(download->client()) + "): pause the download first, file not changed.\n";
  for (const std::string command : {"rebuild", "strip"}) {
    SCOPED_TRACE(command);
    const ProcessResult run = runProcess({SEMBRIK_CLI_PATH, command, file}, 60s);
    EXPECT_EQ(run.out, line);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
  }
  const ProcessResult check = runProcess({SEMBRIK_CLI_PATH, "check", file}, 60s);
  EXPECT_TRUE(check.out.ends_with(line)) << check.out;
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(onlyTheClientWrote(before, readFile(file)));

  const ProcessResult finished = download->finish();
  EXPECT_EQ(finished.exitCode, 0) << finished.out << finished.err;
  EXPECT_TRUE(readFile(file) == movie()) << "the finished download is not the movie";
}

ClientPlan http(const std::string& name, Client client, double servedShare, const std::string& allocation = "") {
  return {.name = name, .client = client, .servedShare = servedShare, .allocation = allocation};
}

const WritingCase kCases[] = {
    {http("Curl", Client::Curl, 0.4), "curl"},
    {http("Wget", Client::Wget, 0.6), "wget"},
    {http("Aria2Prealloc", Client::Aria2Http, 0.45, "prealloc"), "aria2c"},
    {http("Aria2Trunc", Client::Aria2Http, 0.55, "trunc"), "aria2c"},
    {{.name = "Torrent", .client = Client::Aria2Torrent, .allocation = "prealloc", .pieceKiB = 64, .heldShare = 0.5,
      .seed = 4},
     "aria2c"},
};

INSTANTIATE_TEST_SUITE_P(Clients, WhileWriting, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WritingCase>& info) { return info.param.plan.name; });

}  // namespace
}  // namespace sembrik::test
