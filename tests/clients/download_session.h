#pragma once

// Real download clients fetching a movie from the test's own server or peer over the loopback
// interface. The first run stops where the test's side stops giving data, not at a moment of a
// timer; the second run is the same client continuing on the file as it then stands.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "tests/movies/process_run.h"
#include "tests/support/avi_bytes.h"

namespace sembrik::test {

enum class Client { Curl, Wget, Aria2Http, Aria2Torrent };

struct ClientPlan {
  std::string name;
  Client client = Client::Curl;
  // HTTP: the share of the file the server sends before it stops serving.
  double servedShare = 0.5;
  // aria2: --file-allocation.
  std::string allocation = "prealloc";
  // Torrent: the piece size, and the pieces the seeder holds. It always holds the first (the
  // headers); then either this share of the others in an order fixed by the seed, or, with
  // withTail, this share from the start and the last two pieces, where the movie's index lies.
  int pieceKiB = 64;
  double heldShare = 0.5;
  bool withTail = false;
  unsigned seed = 1;
  // Torrent: --bt-prioritize-piece=head,tail, as people set it to preview a movie.
  bool headAndTailFirst = false;
};

inline void PrintTo(const ClientPlan& plan, std::ostream* out) { *out << plan.name; }

class DownloadSession {
public:
  virtual ~DownloadSession() = default;
  // The file the client writes.
  virtual const std::string& file() const = 0;
  // Downloads until the test's side gives no more; the file is then a partial download.
  virtual ProcessResult stopShort() = 0;
  // The same client continues on the file (with its control file, where it keeps one) from a
  // source that has the whole movie, until the download is complete.
  virtual ProcessResult resume() = 0;
};

// A session in a folder of its own, downloading the movie under the file name.
std::unique_ptr<DownloadSession> openSession(const ClientPlan& plan, const Bytes& movie,
                                             const std::filesystem::path& folder, const std::string& fileName);

// A client stuck where the test's side stops giving data: still running, the file open, until
// the test lets the rest of the movie come.
class HeldDownload {
public:
  virtual ~HeldDownload() = default;
  virtual const std::string& file() const = 0;
  virtual pid_t client() const = 0;
  // Starts the client and waits until it has got all the test's side gives and holds the file
  // open for writing; false, with why, when that did not come about.
  virtual bool hold(std::string& why) = 0;
  // Lets the rest of the movie come and waits for the client's end.
  virtual ProcessResult finish() = 0;
};

std::unique_ptr<HeldDownload> holdDownload(const ClientPlan& plan, const Bytes& movie,
                                           const std::filesystem::path& folder, const std::string& fileName);

// Whether the process has the file open for writing, by any path to it.
bool writesFile(pid_t process, const std::string& path);

}  // namespace sembrik::test
