#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace sembrik::test {

// What one run of the built sembrik-cli printed and returned.
struct CliRun {
  std::vector<std::string> out;  // stdout, line by line
  std::vector<std::string> err;  // stderr, line by line
  int status = -1;               // the exit status; a signal that killed it counts as -signal
};

// The user a run is made as: to run as another, this process must run as root.
struct RunAs {
  uid_t uid;
  gid_t gid;
};

// A run that outlasts this is ended by SIGALRM, so that a hang fails its test instead of stalling it.
inline constexpr unsigned kCliTimeLimitSeconds = 30;

// Runs the built sembrik-cli in the current directory with the arguments after the program name,
// as this process's user or as the one given. A last line that lacks its newline ends in
// " <no newline>", so that comparisons catch it.
CliRun runCli(const std::vector<std::string>& args, std::optional<RunAs> user = std::nullopt);

// A user who may read the file at path but not write it: nobody when this process runs as root,
// this process's own user otherwise. Empty, with the reason in whyNot, when there is no such user;
// throws when the user can reach neither the file nor the program.
std::optional<RunAs> userWhoCannotWrite(const std::string& path, std::string& whyNot);

}  // namespace sembrik::test
