// The progress line of a rebuild that takes longer than a second: on a terminal it shows and is
// wiped before the next message; on a pipe, or with --quiet, nothing of it appears. The runs
// read through slow media (a preloaded library) so that they last long enough on any machine.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/terminal_progress.h"
#include "tests/support/preloaded_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sparse_movie.h"

namespace sembrik {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

// What a run wrote: on a terminal, stdout and stderr share one transcript in `terminal`.
struct Transcript {
  std::string terminal;
  std::string out;
  std::string err;
  int status = -1;
  Clock::duration took{};
};

enum class Stderr { Terminal, Pipe };

std::string readAll(int fd) {
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a terminal whose other end has closed reads as EIO
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

int waitFor(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the built sembrik-cli in the folder, with the slow reads preloaded.
Transcript runSlowly(const std::string& folder, std::vector<std::string> args, Stderr where) {
  args.insert(args.begin(), SEMBRIK_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environmentPreloading(SEMBRIK_SLOW_READS);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);

  Transcript run;
  const Clock::time_point start = Clock::now();
  if (where == Stderr::Terminal) {
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) throw std::runtime_error("forkpty failed");
    if (child == 0) {
      if (::chdir(folder.c_str()) == 0) ::execve(argv[0], argv.data(), environment.data());
      ::_exit(127);
    }
    run.terminal = readAll(terminal);
    run.status = waitFor(child);
  } else {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      if (::dup2(out[1], STDOUT_FILENO) >= 0 && ::dup2(err[1], STDERR_FILENO) >= 0 && ::chdir(folder.c_str()) == 0) {
        ::execve(argv[0], argv.data(), environment.data());
      }
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    run.status = waitFor(child);  // the little it writes fits the pipes
    run.out = readAll(out[0]);
    run.err = readAll(err[0]);
  }
  run.took = Clock::now() - start;
  return run;
}

std::string preparedFolder(const ScratchDir& dir, const std::string& name) {
  const std::filesystem::path folder = dir.path() / name;
  std::filesystem::create_directory(folder);
  // About 400 buffered reads from the slow media, of 32 chunks each.
  writeSparseMovie((folder / "large.avi").string(), 400 * 32, kLargestSparseChunk);
  return folder.string();
}

TEST(ProgressDisplay, ShowsOnATerminalAndNeitherOnAPipeNorWhenQuiet) {
  ScratchDir dir;
  const std::string rebuildLines = "large.avi: Rebuilding index...\nlarge.avi: Done.\n";
  const std::string terminalLines = "large.avi: Rebuilding index...\r\nlarge.avi: Done.\r\n";
  // Side by side, so that the three slow runs take the time of one.
  auto onTerminal = std::async(std::launch::async, runSlowly, preparedFolder(dir, "terminal"),
                               std::vector<std::string>{"rebuild", "large.avi"}, Stderr::Terminal);
  auto onPipe = std::async(std::launch::async, runSlowly, preparedFolder(dir, "pipe"),
                           std::vector<std::string>{"rebuild", "large.avi"}, Stderr::Pipe);
  auto quiet = std::async(std::launch::async, runSlowly, preparedFolder(dir, "quiet"),
                          std::vector<std::string>{"--quiet", "rebuild", "large.avi"}, Stderr::Terminal);

  const Transcript shown = onTerminal.get();
  EXPECT_EQ(shown.status, 0);
  const std::regex line("\rlarge\\.avi: +([0-9]+)%, [0-9]+\\.[0-9] MB/s, [0-9]+:[0-9][0-9] left\x1b\\[K");
  std::vector<int> percents;
  for (auto match = std::sregex_iterator(shown.terminal.begin(), shown.terminal.end(), line);
       match != std::sregex_iterator(); ++match) {
    percents.push_back(std::stoi((*match)[1]));
  }
  EXPECT_FALSE(percents.empty()) << shown.terminal;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown.terminal;
  EXPECT_TRUE(std::all_of(percents.begin(), percents.end(), [](int p) { return p < 100; })) << shown.terminal;
  // The log's lines stay whole: the progress line comes after the first and is wiped before the last.
  EXPECT_TRUE(shown.terminal.starts_with("large.avi: Rebuilding index...\r\n\rlarge.avi: ")) << shown.terminal;
  EXPECT_TRUE(shown.terminal.ends_with("\r\x1b[Klarge.avi: Done.\r\n")) << shown.terminal;

  const Transcript piped = onPipe.get();
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, rebuildLines);
  EXPECT_EQ(piped.err, "");
  EXPECT_GT(piped.took, cli::TerminalProgress::kShowAfter) << "too quick to have shown progress anyway";

  const Transcript silenced = quiet.get();
  EXPECT_EQ(silenced.status, 0);
  EXPECT_EQ(silenced.terminal, terminalLines);
  EXPECT_GT(silenced.took, cli::TerminalProgress::kShowAfter) << "too quick to have shown progress anyway";
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(ProgressDisplay, LineGivesPercentSpeedAndTimeLeft) {
  using std::chrono::seconds;
  const struct {
    std::string label;
    std::int64_t done;
    std::int64_t total;
    seconds elapsed;
    std::string line;
  } cases[] = {
      {"movie.avi", 50'000'000, 200'000'000, seconds{2}, "movie.avi:  25%, 25.0 MB/s, 0:06 left"},
      {"a.avi", 1'000'000, 10'000'000'000, seconds{1}, "a.avi:   0%, 1.0 MB/s, 2:46:39 left"},
      {"a.avi", 0, 1000, seconds{1}, "a.avi:   0%, 0.0 MB/s, -:-- left"},
      {"a.avi", 999, 1000, seconds{3}, "a.avi:  99%, 0.0 MB/s, 0:01 left"},
      {"/media/stick/" + std::string(40, 'x') + ".avi", 1, 2, seconds{1},
       "..." + std::string(33, 'x') + ".avi:  50%, 0.0 MB/s, 0:01 left"},
      // The cut falls inside a two-byte character, which then goes whole.
      {"/m/" + repeated("ž", 20) + ".avi", 1, 2, seconds{1},
       "..." + repeated("ž", 16) + ".avi:  50%, 0.0 MB/s, 0:01 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::progressLine(c.label, c.done, c.total, c.elapsed), c.line);
  }
}

}  // namespace
}  // namespace sembrik
