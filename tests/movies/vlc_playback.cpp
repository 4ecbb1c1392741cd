#include "tests/movies/vlc_playback.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/open_folder.h"

namespace sembrik::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> asAnotherUserThanRoot() {
  if (geteuid() != 0) return {};
  const passwd* nobody = getpwnam("nobody");
  const std::string uid = std::to_string(nobody != nullptr ? nobody->pw_uid : 65534);
  const std::string gid = std::to_string(nobody != nullptr ? nobody->pw_gid : 65534);
  return {"setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups"};
}

}  // namespace

bool VlcPlayback::opened() const {
  return !run.timedOut && run.exitCode == 0 && run.err.find("avi demux debug: AVIH:") != std::string::npos;
}

std::string VlcPlayback::indexWarnings() const {
  std::string warnings;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("cannot find idx1") != std::string::npos || line.find("broken or missing index") != std::string::npos) {
      warnings += line + '\n';
    }
  }
  return warnings;
}

std::string VlcPlayback::lastWords() const {
  constexpr std::size_t kShown = 2000;
  return run.err.size() > kShown ? run.err.substr(run.err.size() - kShown) : run.err;
}

VlcPlayback playWithVlc(const std::string& path) {
  const OpenFolder folder("sembrik-vlc");
  const fs::path copy = folder.path() / "movie.avi";
  fs::copy_file(path, copy);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  std::vector<std::string> command = asAnotherUserThanRoot();
  // Played a hundred times as fast, a clip of seconds ends well within the deadline.
  command.insert(command.end(), {"cvlc", "-vv", "-I", "dummy", "--play-and-exit", "--vout", "dummy", "--aout", "dummy",
                                 "--rate", "100", copy.string()});
  return {runProcess(command, std::chrono::seconds(60))};
}

}  // namespace sembrik::test
