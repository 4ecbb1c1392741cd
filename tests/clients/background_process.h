#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sembrik::test {

// A program that runs beside the test, such as a seeding torrent client, with its output in a
// log file; killed when the test is done with it.
class BackgroundProcess {
public:
  BackgroundProcess(const std::vector<std::string>& command, const std::string& logPath);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();

  bool started() const { return pid_ > 0; }
  // Still running (not ended by itself).
  bool running();

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace sembrik::test
