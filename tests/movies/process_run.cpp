#include "tests/movies/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>

extern char** environ;

namespace sembrik::test {
namespace {

class Pipe {
public:
  Pipe() {
    if (::pipe(ends_.data()) != 0) throw std::runtime_error("pipe failed");
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeEnd(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    ends_[which] = -1;
  }

private:
  std::array<int, 2> ends_{-1, -1};
};

using Clock = std::chrono::steady_clock;

// Milliseconds to wait in poll: until the deadline, or for ever without one.
int pollTimeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Drains both pipes together, so a program that fills one while we wait on the other cannot stall.
// At the deadline the child is killed and what it wrote so far is kept.
void drain(Pipe& out, Pipe& err, pid_t child, const std::optional<Clock::time_point>& deadline,
           ProcessResult& result) {
  std::array<pollfd, 2> streams{pollfd{out.readEnd(), POLLIN, 0}, pollfd{err.readEnd(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const int ready = ::poll(streams.data(), streams.size(), pollTimeout(deadline));
    if (ready == 0) {
      ::kill(child, SIGKILL);
      result.timedOut = true;
      return;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        streams[i].fd = -1;
        --open;
      }
    }
  }
}

ProcessResult run(const std::vector<std::string>& command, const std::optional<Clock::time_point>& deadline) {
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out.readEnd());
  posix_spawn_file_actions_addclose(&actions, err.readEnd());

  ProcessResult result;
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.exitCode = 127;
    result.err = "cannot start " + command.front();
    return result;
  }
  out.closeEnd(1);
  err.closeEnd(1);
  drain(out, err, child, deadline, result);

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& command) { return run(command, std::nullopt); }

ProcessResult runProcess(const std::vector<std::string>& command, std::chrono::milliseconds deadline) {
  return run(command, Clock::now() + deadline);
}

}  // namespace sembrik::test
