#include "tests/support/shell_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace sembrik::test {

using namespace std::chrono_literals;

ShellProcess::ShellProcess(const std::string& script, const std::vector<std::string>& arguments) {
  int toShell[2];
  int fromShell[2];
  if (::pipe2(toShell, O_CLOEXEC) != 0 || ::pipe2(fromShell, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toShell[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromShell[1], 1);
  std::vector<std::string> words = {"sh", "-c", script, "sh"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int error = ::posix_spawnp(&pid_, "sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toShell[0]);
  ::close(fromShell[1]);
  input_ = toShell[1];
  output_ = fromShell[0];
  if (error != 0) throw std::runtime_error("cannot start sh");
}

ShellProcess::~ShellProcess() {
  finish(30s);
  if (output_ >= 0) ::close(output_);
}

std::string ShellProcess::readLine() {
  std::string line;
  char c = 0;
  while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void ShellProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

int ShellProcess::finish(std::chrono::milliseconds deadline) {
  closeInput();
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!reaped_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      status_ = -1;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return status_;
}

FileHolder::FileHolder(const std::string& path, const std::string& redirection)
    : shell_("exec 3" + redirection + "\"$1\" && echo open && read _", {path}) {
  if (shell_.readLine() != "open") throw std::runtime_error("the holder could not open " + path);
}

}  // namespace sembrik::test
