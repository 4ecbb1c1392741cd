/*
 * Runs the built program in a child process and turns what it leaves behind into a CliRun. The
 * parent prepares the arguments and two capture files, forks, waits, and reads the captures once
 * the child has ended, so no pipe has to be drained meanwhile. The child redirects its output,
 * changes user if asked, sets the time limit and calls execv. The same fork and user switch also
 * serve to probe whether a user lacks write access to a file.
 */
#include "tests/cli/cli_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "tests/cli/program_for_others.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

// A capture file outside the current directory, so that the tests see the folder as the program left it.
class CaptureFile {
public:
  CaptureFile() : path_((std::filesystem::temp_directory_path() / "sembrik-cli-capture-XXXXXX").string()) {
    // Replaces the XXXXXX inside path_ itself, so lines() and the destructor find the real file.
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) throw std::runtime_error("mkstemp failed");
  }
  // A copy would close the same descriptor and unlink the same file a second time.
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;
  ~CaptureFile() {
    close(fd_);
    unlink(path_.c_str());
  }

  int fd() const { return fd_; }

  // Output of a, newline, b gives "a" and "b <no newline>"; empty output gives no lines.
  std::vector<std::string> lines() const {
    const Bytes bytes = readFile(path_);
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t byte : bytes) {
      if (byte == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(byte);
      }
    }
    if (!line.empty()) lines.push_back(line + " <no newline>");
    return lines;
  }

private:
  std::string path_;
  int fd_;
};

bool isAnotherUser(const std::optional<RunAs>& user) {
  return user && (user->uid != geteuid() || user->gid != getegid());
}

// In a child: becomes the user, with no supplementary groups left from root.
bool becomeUser(const std::optional<RunAs>& user) {
  if (!isAnotherUser(user)) return true;
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  return setgroups(0, nullptr) == 0 && setgid(user->gid) == 0 && setuid(user->uid) == 0;
}

const std::string& programFor(const std::optional<RunAs>& user) {
  static const std::string built = SEMBRIK_CLI_PATH;
  return isAnotherUser(user) ? programForOtherUsers() : built;
}

int waitFor(pid_t child) {
  int wstatus = 0;
  if (waitpid(child, &wstatus, 0) != child) throw std::runtime_error("waitpid failed");
  // Exit status 2 gives 2; a run ended by SIGALRM, signal 14 on Linux, gives -14.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
}

}  // namespace

std::optional<RunAs> userWhoCannotWrite(const std::string& path, std::string& whyNot) {
  RunAs user{geteuid(), getegid()};
  if (user.uid == 0) {
    const passwd* nobody = getpwnam("nobody");
    user = nobody != nullptr ? RunAs{nobody->pw_uid, nobody->pw_gid} : RunAs{65534, 65534};
  }
  const std::string& program = programFor(user);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!becomeUser(user)) _exit(2);
    // access() judges by the real IDs, which setuid called as root changes along with the
    // effective ones.
    if (access(program.c_str(), X_OK) != 0 || access(path.c_str(), R_OK) != 0) _exit(3);
    _exit(access(path.c_str(), W_OK) == 0 ? 1 : 0);
  }
  const std::string who = "user " + std::to_string(user.uid);
  switch (waitFor(child)) {
    case 0: return user;
    case 1: whyNot = who + " may write the file all the same"; break;
    case 2: whyNot = "cannot switch to " + who; break;
    // Not a reason to leave the case out: the test's own folders are wrong.
    default: throw std::runtime_error(who + " cannot run " + program + " or read " + path);
  }
  return std::nullopt;
}

CliRun runCli(const std::vector<std::string>& args, std::optional<RunAs> user) {
  std::vector<std::string> owned{programFor(user)};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of owned, so owned must not change from here on.
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  CaptureFile out;
  CaptureFile err;
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Done before the user switch, as mkstemp makes files for their owner alone; an open
    // descriptor stays writable afterwards.
    if (dup2(out.fd(), STDOUT_FILENO) < 0 || dup2(err.fd(), STDERR_FILENO) < 0) _exit(126);
    if (!becomeUser(user)) _exit(125);
    // exec keeps an ignored signal ignored, and then the alarm would not end a hanging run.
    signal(SIGALRM, SIG_DFL);
    alarm(kCliTimeLimitSeconds);  // kept across exec
    execv(argv[0], argv.data());
    _exit(127);
  }

  CliRun run;
  run.status = waitFor(child);
  run.out = out.lines();
  run.err = err.lines();
  return run;
}

}  // namespace sembrik::test
