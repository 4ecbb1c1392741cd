#include "tests/movies/vlc_playback.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Played a hundred times as fast, a clip of seconds ends well within the deadline.
VlcPlayback runVlc(const std::string& path, const std::vector<std::string>& options) {
  std::vector<std::string> command = asAnotherUserThanRoot();
  command.insert(command.end(),
                 {"cvlc", "-vv", "-I", "dummy", "--play-and-exit", "--vout", "dummy", "--aout", "dummy", "--rate", "100"});
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(path);
  return {runProcess(command, std::chrono::seconds(60))};
}

}  // namespace

bool VlcPlayback::opened() const {
  return !run.timedOut && run.exitCode == 0 && run.err.find("avi demux debug: AVIH:") != std::string::npos;
}

std::string VlcPlayback::indexWarnings() const {
  // No idx1 or a broken one; in AVI 2.0 a super index missing or of a kind it cannot read; the
  // walk it falls back on without an index.
  static const std::vector<std::string> kWarnings = {"cannot find idx1", "broken or missing index", "cannot find indx",
                                                     "unknown type index", "unknown subtype index",
                                                     "creating index from LIST-movi", "seeking without index"};
  std::string warnings;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (std::any_of(kWarnings.begin(), kWarnings.end(),
                    [&](const std::string& warning) { return line.find(warning) != std::string::npos; })) {
      warnings += line + '\n';
    }
  }
  return warnings;
}

std::map<int, std::int64_t> VlcPlayback::indexEntries() const {
  std::map<int, std::int64_t> entries;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("avi demux debug: stream[");
    int stream = 0;
    long long count = 0;
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "avi demux debug: stream[%d] created %lld index entries",
                                               &stream, &count) == 2) {
      entries[stream] = count;
    }
  }
  return entries;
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
  return runVlc(copy.string(), {});
}

VlcPlayback openWithVlc(const std::string& path) { return runVlc(path, {"--stop-time=2"}); }

}  // namespace sembrik::test
