// The real command-line program is killed at spread-out moments of a rebuild of a large cut
// file; running it again must always give the file of an uninterrupted run. The runs
// that are killed write through a slow disk, so that the kills can also land while the file
// changes, which otherwise takes too short a time to be hit on a busy machine.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/avi_bytes.h"
#include "tests/support/preloaded_environment.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace sembrik {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kCutChunkLength = 708;

// Chunks of video and audio, some key frames, odd sizes with their pad bytes, and a last chunk
// cut short, as a download that stopped leaves them; the header list counts the whole movie, so
// the rebuild lowers its counts and leaves a restore record too.
Bytes largeCutMovie(int chunkCount) {
  Bytes file = join({text("RIFF"), le32(0x7FFFFF00), text("AVI "),
                     list("hdrl", join({mainHeader(1000000), countedStreamList("vids", 1000000, 0),
                                        countedStreamList("auds", 1000000, 4), openDmlList(1000000)})),
                     text("LIST"), le32(0x7FFFFE00), text("movi")});
  file.reserve(file.size() + static_cast<std::size_t>(chunkCount) * 16 + 64);
  for (int i = 0; i < chunkCount; ++i) {
    const Bytes next = i % 3 == 2 ? chunk("01wb", raw({0xFF, 0xFB, i & 0xFF, 0}))
                                  : chunk("00dc", raw({i % 25 == 0 ? 9 : 0, 1, 2, 3, 4, 5, i & 0xFF}));
    file.insert(file.end(), next.begin(), next.end());
  }
  const Bytes cut = join({chunkHeader("00dc", 60000), zeros(kCutChunkLength - 8)});
  file.insert(file.end(), cut.begin(), cut.end());
  return file;
}

class CliRun {
public:
  enum class Disk { AsItIs, Slow };

  explicit CliRun(const std::string& file, Disk disk = Disk::AsItIs, std::string command = "rebuild") {
    std::vector<std::string> variables =
        disk == Disk::Slow ? environmentPreloading(SEMBRIK_SLOW_DISK) : std::vector<std::string>{};
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = SEMBRIK_CLI;
    std::string path = file;
    char* argv[] = {program.data(), command.data(), path.data(), nullptr};
    const int error =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, disk == Disk::Slow ? environment.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
  }

  bool running() {
    if (status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }

  // Kills it if it still runs; true when the kill is what ended it.
  bool kill() {
    ::kill(pid_, SIGKILL);
    const int status = wait();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  int wait() {
    if (!status_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = status;
    }
    return *status_;
  }

private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::int64_t fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// When a rebuild first and last changed the file's size, from its start.
struct ChangeTimes {
  Clock::duration first{};
  Clock::duration last{};
};

ChangeTimes changeTimes(const std::string& movie, std::int64_t originalSize) {
  ChangeTimes times;
  const auto started = Clock::now();
  CliRun run(movie, CliRun::Disk::Slow);
  for (std::int64_t seen = originalSize; run.running();) {
    if (const std::int64_t size = fileSize(movie); size != seen) {
      seen = size;
      times.last = Clock::now() - started;
      if (times.first == Clock::duration{}) times.first = times.last;
    }
  }
  EXPECT_EQ(run.wait(), 0);
  return times;
}

struct Tally {
  int exitedBeforeTheKill = 0;
  int killedBeforeAnyChange = 0;
  int killedMidChange = 0;
  int killedAfterTheLastChange = 0;
  int temporaryFilesLeft = 0;
};

TEST(InterruptedRebuild, RunningItAgainAfterAKillGivesTheUninterruptedResult) {
  ScratchDir dir;
  const std::string movie = (dir.path() / "movie.avi").string();

  // The uninterrupted run, on the slow disk as the runs that are killed, which must not matter.
  const Bytes original = largeCutMovie(50000);
  const auto originalSize = static_cast<std::int64_t>(original.size());
  writeFile(movie, original);
  const ChangeTimes times = changeTimes(movie, originalSize);
  const Bytes rebuilt = readFile(movie);
  ASSERT_NE(rebuilt, original);
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "$TEMP.IDX"));

  Tally tally;
  // Checks the state a kill left, runs the rebuild again and compares with the uninterrupted run.
  const auto afterKill = [&](bool killed) {
    if (!killed) {
      ++tally.exitedBeforeTheKill;
    } else {
      const Bytes left = readFile(movie);
      if (left == original) {
        ++tally.killedBeforeAnyChange;
      } else if (left == rebuilt) {
        ++tally.killedAfterTheLastChange;
      } else {
        ++tally.killedMidChange;
      }
    }
    tally.temporaryFilesLeft += std::filesystem::exists(dir.path() / "$TEMP.IDX");
    CliRun again(movie);
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(readFile(movie), rebuilt);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "$TEMP.IDX"));
  };

  // Kills at moments spread over the whole run.
  constexpr int kTimedKills = 12;
  for (int i = 0; i < kTimedKills && !HasFailure(); ++i) {
    writeFile(movie, original);
    CliRun run(movie, CliRun::Disk::Slow);
    std::this_thread::sleep_for(times.last * i / (kTimedKills - 2));
    afterKill(run.kill());
  }

  // Kills as the file reaches sizes spread from the cut to its final size, while the index is
  // appended behind the movie data, the last one as soon as the whole index is in.
  constexpr int kChangeKills = 6;
  const std::int64_t cutSize = originalSize - kCutChunkLength;
  const auto indexSize = static_cast<std::int64_t>(rebuilt.size()) - cutSize;
  for (int i = 0; i <= kChangeKills && !HasFailure(); ++i) {
    writeFile(movie, original);
    CliRun run(movie, CliRun::Disk::Slow);
    const std::int64_t killAt = cutSize + indexSize * i / kChangeKills;
    for (std::int64_t size = originalSize; run.running() && (size == originalSize || size < killAt);
         size = fileSize(movie)) {
    }
    afterKill(run.kill());
  }

  const auto microseconds = [](Clock::duration time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time).count();
  };
  std::cout << original.size() << " bytes; changed from " << microseconds(times.first) << " to "
            << microseconds(times.last) << " us; exited before the kill "
            << tally.exitedBeforeTheKill << ", killed before any change " << tally.killedBeforeAnyChange << ", mid-change " << tally.killedMidChange << ", after the last change "
            << tally.killedAfterTheLastChange << "; temporary file left " << tally.temporaryFilesLeft << " times\n";
  EXPECT_GT(tally.killedMidChange, 0) << "no kill landed while the file was being changed";
  EXPECT_GT(tally.killedBeforeAnyChange, 0);
}

// The strip of a rebuilt file puts the header counts back before it cuts; killed anywhere, a strip
// run again gives the download back.
TEST(InterruptedStrip, RunningItAgainAfterAKillGivesTheUninterruptedResult) {
  ScratchDir dir;
  const std::string movie = (dir.path() / "movie.avi").string();
  const Bytes original = largeCutMovie(2000);
  writeFile(movie, original);
  ASSERT_EQ(CliRun(movie).wait(), 0);
  const Bytes rebuilt = readFile(movie);

  const auto started = Clock::now();
  ASSERT_EQ(CliRun(movie, CliRun::Disk::Slow, "strip").wait(), 0);
  const Clock::duration runTime = Clock::now() - started;
  const Bytes stripped = readFile(movie);
  ASSERT_EQ(stripped, Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(stripped.size())));

  int killedMidChange = 0;
  constexpr int kKills = 16;
  for (int i = 0; i < kKills && !HasFailure(); ++i) {
    writeFile(movie, rebuilt);
    CliRun run(movie, CliRun::Disk::Slow, "strip");
    std::this_thread::sleep_for(runTime * i / kKills);
    run.kill();
    const Bytes left = readFile(movie);
    killedMidChange += left != rebuilt && left != stripped;
    // On a file stripped already, a strip finds nothing to remove and changes nothing.
    const int status = CliRun(movie, CliRun::Disk::AsItIs, "strip").wait();
    if (left != stripped) {
      EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(readFile(movie), stripped);
  }
  std::cout << "strip killed while it put counts back " << killedMidChange << " of " << kKills << " times\n";
}

}  // namespace
}  // namespace sembrik
