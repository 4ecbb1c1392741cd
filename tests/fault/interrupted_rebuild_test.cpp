// The real command-line program is killed right before each of its changes to a file in turn,
// through a preloaded library, so that every moment between two changes is hit on every run. Run
// again, a rebuild or a strip must give the file of an uninterrupted run, and nothing downloaded
// may be lost at any moment: a strip of what a kill left gives the download back.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/open_dml_movie.h"
#include "tests/support/avi_bytes.h"
#include "tests/support/preloaded_environment.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// No operation here makes nearly as many changes: a run that gets this far never ends.
constexpr int kMostChanges = 10000;

Bytes countedHead(std::int32_t moviSize) {
  return join({text("RIFF"), le32(0x7FFFFF00), text("AVI "),
               list("hdrl", join({mainHeader(1000000), countedStreamList("vids", 1000000, 0),
                                  countedStreamList("auds", 1000000, 4), openDmlList(1000000)})),
               text("LIST"), le32(moviSize), text("movi")});
}

// Chunks of video and audio, some key frames, odd sizes with their pad bytes: enough of them that
// the index fills several copy blocks.
Bytes movieChunks(int count, int seed) {
  Bytes chunks;
  for (int i = 0; i < count; ++i) {
    const int n = i + seed;
    const Bytes next = i % 3 == 2 ? chunk("01wb", raw({0xFF, 0xFB, n & 0xFF, 0}))
                                  : chunk("00dc", raw({i % 25 == 0 ? 9 : 0, 1, 2, 3, 4, 5, n & 0xFF}));
    chunks.insert(chunks.end(), next.begin(), next.end());
  }
  return chunks;
}

struct Download {
  const char* name;
  Bytes bytes;
};

// The RIFF form ending with the file, as a client that knows the movie's size writes it: a
// rebuild then closes the form behind its record too.
Bytes formEndingHere(Bytes file) {
  const Bytes size = le32(static_cast<std::int32_t>(file.size() - 8));
  std::copy(size.begin(), size.end(), file.begin() + 4);
  return file;
}

Bytes fullSizeWithGaps() {
  return join({countedHead(4 + 20000 * 16 + 32768 + 4000 * 16 + 32768), movieChunks(12000, 0), chunk("00dc", Bytes(16000, 0x5A)),
               zeros(16384), movieChunks(4000, 7), zeros(32768)});
}

Bytes wholeList() {
  const Bytes chunks = movieChunks(20000, 0);
  return join({countedHead(static_cast<std::int32_t>(4 + chunks.size())), chunks});
}

// An AVI 2.0 movie of three forms whose standard indexes fill several copy blocks, cut short.
Bytes openDmlCut(bool inFormHeader) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 2500, .audio = true});
  const std::int64_t cut = inFormHeader ? movie.formStarts[2] + 14 : movie.chunks.back().position - 300;
  return Bytes(movie.bytes.begin(), movie.bytes.begin() + cut);
}

void PrintTo(const Download& download, std::ostream* out) { *out << download.name; }

// The header list counts the whole movie, so every rebuild here lowers its counts too.
Bytes damagedStretch() {
  Bytes chunks = movieChunks(20000, 0);
  chunks.erase(chunks.begin() + 100001, chunks.begin() + 100334);
  return join({countedHead(0x7FFFFE00), chunks, chunkHeader("00dc", 60000), zeros(700)});
}

const std::vector<Download>& downloads() {
  static const std::vector<Download> all = {
      // Stopped inside a chunk: the rest is hidden behind a JUNK header and the index goes behind it.
      {"CutInsideAChunk", join({countedHead(0x7FFFFE00), movieChunks(20000, 0), chunkHeader("00dc", 60000), zeros(700)})},
      // Created at full size: a gap in the middle, then written chunks, then an unwritten tail,
      // each hidden behind its own JUNK header.
      {"FullSizeWithGaps", fullSizeWithGaps()},
      {"FullSizeWithGapsInAFormEndingThere", formEndingHere(fullSizeWithGaps())},
      // Stopped between two chunks: nothing to hide, the index goes where the download ends.
      {"EndsBetweenChunks", join({countedHead(0x7FFFFE00), movieChunks(20000, 0)})},
      // Damaged: 333 bytes of the movie left out, shifting every chunk behind to an odd offset.
      {"DamagedStretch", damagedStretch()},
      {"WholeListInAFormEndingThere", formEndingHere(wholeList())},
      // AVI 2.0: standard indexes per stream and form, the super indexes and the cut form's sizes.
      {"OpenDmlCutInTheLastForm", openDmlCut(false)},
      {"OpenDmlCutInAFormHeader", openDmlCut(true)},
  };
  return all;
}

// Runs sembrik-cli COMMAND FILE; killed right before its nth change of a file, if it gets there.
class CliRun {
public:
  CliRun(const std::string& command, const std::string& file, int killAtChange = 0) {
    std::vector<std::string> variables = environmentPreloading(SEMBRIK_KILL_AT_CHANGE);
    variables.push_back("SEMBRIK_KILL_AT_CHANGE=" + std::to_string(killAtChange));
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = SEMBRIK_CLI;
    std::string operation = command;
    std::string path = file;
    char* argv[] = {program.data(), operation.data(), path.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    waitpid(pid, &status_, 0);
  }

  bool killed() const { return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }
  bool succeeded() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

private:
  int status_ = 0;
};

class Interrupted : public ::testing::TestWithParam<Download> {
protected:
  // The file after an uninterrupted run of the command on these bytes.
  Bytes uninterrupted(const std::string& command, const Bytes& bytes) {
    writeFile(movie_, bytes);
    EXPECT_TRUE(CliRun(command, movie_).succeeded()) << command;
    return readFile(movie_);
  }

  struct Kills {
    int changes = 0;      // an uninterrupted run's
    int leftChanged = 0;  // kills that came after the file had changed
  };

  // Kills the command on the bytes before each of its changes in turn, hands what it left to
  // check, and says what the kills met (under what).
  template <typename Check>
  Kills killBeforeEveryChange(const std::string& what, const std::string& command, const Bytes& bytes, Check check) {
    Kills kills;
    int change = 1;
    for (; change < kMostChanges && !HasFailure(); ++change) {
      writeFile(movie_, bytes);
      const CliRun run(command, movie_, change);
      if (!run.killed()) {
        EXPECT_TRUE(run.succeeded()) << command << " failed with change " << change << " allowed";
        kills.changes = change - 1;
        break;
      }
      SCOPED_TRACE(command + " killed before change " + std::to_string(change));
      const Bytes left = readFile(movie_);
      kills.leftChanged += left != bytes;
      check(left);
    }
    if (change == kMostChanges) ADD_FAILURE() << command << " never ended";
    std::cout << GetParam().name << ": " << what << " killed before each of its " << kills.changes << " changes, "
              << kills.leftChanged << " times after it had changed the file\n";
    return kills;
  }

  bool temporaryIndexLeft() const { return std::filesystem::exists(dir_.path() / "$TEMP.IDX"); }

  // What a killed rebuild left in the movie: a strip of a copy gives the download back, and the
  // rebuild run again gives the file of an uninterrupted run.
  void expectRecoverable(const Bytes& left, const Bytes& download, const Bytes& rebuilt) {
    writeFile(copy_, left);
    EXPECT_TRUE(CliRun("strip", copy_).succeeded() || left == download);
    EXPECT_EQ(readFile(copy_), download) << "a strip of what the kill left lost downloaded bytes";

    EXPECT_TRUE(CliRun("rebuild", movie_).succeeded());
    EXPECT_EQ(readFile(movie_), rebuilt);
    EXPECT_FALSE(temporaryIndexLeft());
  }

  ScratchDir dir_;
  const std::string movie_ = (dir_.path() / "movie.avi").string();
  const std::string copy_ = (dir_.path() / "copy.avi").string();
};

TEST_P(Interrupted, RebuildRunAgainGivesTheUninterruptedResultAndTheDownloadIsNeverLost) {
  const Bytes& download = GetParam().bytes;
  const Bytes rebuilt = uninterrupted("rebuild", download);
  ASSERT_NE(rebuilt, download);
  ASSERT_EQ(uninterrupted("strip", rebuilt), download);

  const Kills kills = killBeforeEveryChange("rebuild", "rebuild", download, [&](const Bytes& left) {
    expectRecoverable(left, download, rebuilt);
    EXPECT_TRUE(CliRun("strip", movie_).succeeded());
    EXPECT_EQ(readFile(movie_), download);
  });
  // The kills must reach the writes to the movie itself, not only to the temporary index.
  EXPECT_GE(kills.leftChanged, 3);
}

// Rebuilt again, a file gets its download's fields back and its index written over the last
// one's, which is cut only where the new one ends: a kill may leave the download's fields with
// the last index still behind them.
TEST_P(Interrupted, RebuildOfARebuiltFileRunAgainGivesTheSameFileAndTheDownloadIsNeverLost) {
  const Bytes& download = GetParam().bytes;
  const Bytes rebuilt = uninterrupted("rebuild", download);

  const Kills kills = killBeforeEveryChange("rebuild of the rebuilt file", "rebuild", rebuilt,
                                            [&](const Bytes& left) { expectRecoverable(left, download, rebuilt); });
  EXPECT_GE(kills.leftChanged, 3);
}

TEST_P(Interrupted, StripRunAgainGivesTheDownloadBack) {
  const Bytes& download = GetParam().bytes;
  const Bytes rebuilt = uninterrupted("rebuild", download);

  const Kills kills = killBeforeEveryChange("strip", "strip", rebuilt, [&](const Bytes&) {
    EXPECT_TRUE(CliRun("strip", movie_).succeeded());
    EXPECT_EQ(readFile(movie_), download);
  });
  EXPECT_GE(kills.changes, 2);
}

INSTANTIATE_TEST_SUITE_P(Downloads, Interrupted, ::testing::ValuesIn(downloads()),
                         [](const ::testing::TestParamInfo<Download>& info) { return info.param.name; });

}  // namespace
}  // namespace sembrik
