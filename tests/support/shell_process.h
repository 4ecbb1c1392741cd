#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace sembrik::test {

// `sh -c SCRIPT sh ARGS...` beside the test, with a pipe to its input and one from its output,
// so that the test and the shell can wait for each other instead of for a timer.
class ShellProcess {
public:
  ShellProcess(const std::string& script, const std::vector<std::string>& arguments);
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;
  ~ShellProcess();  // closes its input and waits for it, killing it if it does not end

  pid_t process() const { return pid_; }
  // The next line of its output, without the newline; empty once it has ended.
  std::string readLine();
  // Its input reaches its end: a `read` in the script returns.
  void closeInput();
  // Waits for its end, killing it at the deadline; its exit status, or -1 when killed.
  int finish(std::chrono::milliseconds deadline);

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// Holds a file open as a download client does, until it goes: the redirection is "<>" for
// reading and writing, ">>" for writing only, "<" for reading only.
class FileHolder {
public:
  FileHolder(const std::string& path, const std::string& redirection);
  pid_t process() const { return shell_.process(); }

private:
  ShellProcess shell_;
};

}  // namespace sembrik::test
