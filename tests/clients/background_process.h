#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/movies/process_run.h"

namespace sembrik::test {

// A program that runs beside the test, such as a seeding torrent client, with its output in a
// log file; killed when the test is done with it unless it ended before.
class BackgroundProcess {
public:
  BackgroundProcess(const std::vector<std::string>& command, const std::string& logPath);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Still running (not ended by itself).
  bool running();
  // Asks it to stop as a user's Ctrl+C does.
  void interrupt();
  // Waits for its end, killing it at the deadline; its output is the log's.
  ProcessResult finish(std::chrono::milliseconds deadline);

private:
  std::string logPath_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace sembrik::test
