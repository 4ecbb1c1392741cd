/*
 * Runs real download clients against servers and peers on this machine, so that tests get files
 * just as those clients leave them. openSession gives a download that stopShort breaks off and
 * resume completes with a second run of the client. holdDownload gives one whose client stays
 * alive with the file open after hold, until finish supplies the rest. Over HTTP the server's byte
 * budget decides how far the client gets; with torrents it is the set of pieces the first seeder
 * has. Call stopShort before resume and hold before finish, and keep the movie alive as long as
 * the object, which only refers to it.
 */
#include "tests/clients/download_session.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/clients/background_process.h"
#include "tests/clients/loopback_http_server.h"
#include "tests/clients/torrent_tracker.h"
#include "tests/support/download_copy.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

using namespace std::chrono_literals;

// Far longer than any run takes here; a client still running then has hung.
constexpr std::chrono::seconds kClientDeadline = 90s;
constexpr std::size_t kMiB = 1024 * 1024;

// The command is taken by value, so the caller's list stays as it was. The additions land behind
// the URL or torrent file.
std::vector<std::string> with(std::vector<std::string> command, const std::vector<std::string>& more) {
  command.insert(command.end(), more.begin(), more.end());
  return command;
}

class CurlSession : public DownloadSession {
public:
  CurlSession(const Bytes& movie, std::filesystem::path folder, const std::string& fileName, double servedShare)
      : movie_(movie), file_((folder / fileName).string()), servedShare_(servedShare) {}

  const std::string& file() const override { return file_; }

  ProcessResult stopShort() override {
    // The share becomes a whole number of bytes, rounded down: 0.4 of 5,000,001 bytes is
    // 2,000,000.
    const auto budget = static_cast<std::int64_t>(servedShare_ * static_cast<double>(movie_.size()));
    LoopbackHttpServer server(serveFile(movie_), budget);
    return runProcess({"curl", "-sS", "-o", file_, server.url("/movie.avi")}, kClientDeadline);
  }

  ProcessResult resume() override {
    LoopbackHttpServer server(serveFile(movie_));
    // With "-C -" curl takes the starting point from the size of the output file, so whatever lies
    // in the file at this moment is kept and only the bytes behind it are requested.
    return runProcess({"curl", "-sS", "-C", "-", "-o", file_, server.url("/movie.avi")}, kClientDeadline);
  }

private:
  const Bytes& movie_;
  std::string file_;
  double servedShare_;
};

// One try per connection, so it ends as soon as the server stops. Small files too are allocated
// as asked (by default only those of 5 MiB and more are).
std::vector<std::string> aria2HttpCommand(const std::string& folder, const std::string& fileName,
                                          const std::string& allocation, const std::string& url) {
  // Up to four connections and pieces of at least 1 MiB: aria2Segments counts on these values, so
  // change them together. Without a configuration file, the settings of whoever runs the tests
  // have no influence.
  return {"aria2c", "--no-conf", "--console-log-level=warn", "--summary-interval=0", "--download-result=hide",
          "-x4", "-s4", "-k1M", "--max-tries=1", "--retry-wait=0", "--connect-timeout=10", "--timeout=20",
          "--file-allocation=" + allocation, "--no-file-allocation-limit=0", "-d", folder, "-o", fileName, url};
}

// aria2 splits a file into segments of at least 1 MiB, one connection each, four at most.
int aria2Segments(const Bytes& movie) {
  // Rounded up and then limited: 2.5 MiB give 3 segments, 5 MiB give 4, and an empty movie still
  // gives 1.
  return static_cast<int>(std::clamp<std::size_t>((movie.size() + kMiB - 1) / kMiB, 1, 4));
}

class Aria2HttpSession : public DownloadSession {
public:
  Aria2HttpSession(const Bytes& movie, const std::filesystem::path& folder, const std::string& fileName,
                   const ClientPlan& plan)
      : movie_(movie), folder_(folder.string()), fileName_(fileName), file_((folder / fileName).string()), plan_(plan) {}

  const std::string& file() const override { return file_; }

  ProcessResult stopShort() override {
    const auto budget = static_cast<std::int64_t>(plan_.servedShare * static_cast<double>(movie_.size()));
    LoopbackHttpServer server(serveFile(movie_), budget, segments());
    return runProcess(command(server), kClientDeadline);
  }

  // The same folder and file name lead aria2 to the control file it keeps beside an unfinished
  // download, which tells it the segments still to fetch.
  ProcessResult resume() override {
    LoopbackHttpServer server(serveFile(movie_));
    return runProcess(with(command(server), {"-c"}), kClientDeadline);
  }

private:
  int segments() const { return aria2Segments(movie_); }

  std::vector<std::string> command(const LoopbackHttpServer& server) const {
    return aria2HttpCommand(folder_, fileName_, plan_.allocation, server.url("/movie.avi"));
  }

  const Bytes& movie_;
  std::string folder_;
  std::string fileName_;
  std::string file_;
  ClientPlan plan_;
};

// The pieces the partial seeder lacks.
std::vector<ByteRange> piecesNotHeld(std::int64_t size, const ClientPlan& plan) {
  // A movie of 5 MiB in pieces of 64 KiB has 80. Piece 0 is held in every case, so the list starts
  // with pieces 1 to 79. A share of 0.5 is 39.5 of them, which lround makes 40, and 39 go missing.
  // The movie must not be empty, or the list would get a negative length.
  const std::int64_t piece = std::int64_t{plan.pieceKiB} * 1024;
  const std::int64_t count = (size + piece - 1) / piece;
  std::vector<std::int64_t> others(static_cast<std::size_t>(count - 1));
  std::iota(others.begin(), others.end(), 1);
  const auto held = static_cast<std::size_t>(std::lround(plan.heldShare * static_cast<double>(count - 1)));
  if (plan.withTail) {
    // The head run and the last two pieces; the rest of the list is missing.
    others.erase(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(std::min(held, others.size())));
    // In the example above the first 40 of the list are held, which leaves 41 to 79; without the
    // last two, pieces 41 to 77 are missing. With fewer than two left, nothing is missing.
    others.resize(others.size() >= 2 ? others.size() - 2 : 0);
  } else {
    std::mt19937 random(plan.seed);
    std::shuffle(others.begin(), others.end(), random);
    others.erase(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(std::min(held, others.size())));
    // holdsAllHeld walks the gaps from the front of the file to its end, so they have to be in
    // ascending order again after the shuffle.
    std::sort(others.begin(), others.end());
  }
  std::vector<ByteRange> missing;
  // The last piece may be shorter than the others, so its end is limited to the movie's size.
  for (const std::int64_t index : others) missing.push_back({index * piece, std::min(size, (index + 1) * piece)});
  return missing;
}

// Two aria2c processes and a tracker, with nothing but the loopback interface: no DHT, no local
// peer discovery, no peer exchange.
class Aria2TorrentSession : public DownloadSession, public HeldDownload {
public:
  // Each peer gets a folder of its own under the given one, because all of them store the movie
  // under the same file name.
  Aria2TorrentSession(const Bytes& movie, const std::filesystem::path& folder, const std::string& fileName,
                      const ClientPlan& plan)
      : movie_(movie), folder_(folder), fileName_(fileName), file_((folder / "leecher" / fileName).string()),
        plan_(plan) {}

  const std::string& file() const override { return file_; }

  ProcessResult stopShort() override {
    if (ProcessResult made = makeTorrent(); made.exitCode != 0) return made;
    notHeld_ = piecesNotHeld(std::ssize(movie_), plan_);
    writeDownloadCopy(placeFor("partial-seeder"), movie_, notHeld_, Unwritten::Zeros);
    BackgroundProcess seeder = startSeeder("partial-seeder");
    // The leecher starts only when the tracker has a peer to name, so it need not wait for a later
    // announce to find one.
    if (!tracker_.awaitPeer(60s)) return failure("the partial seeder never announced itself");
    // Stopped by Ctrl+C once it holds every piece the seeder has, as a user stops a client; the
    // test only waits for that state, and what it checks holds wherever the client stops.
    BackgroundProcess leecher(leecherCommand(), (folder_ / "leecher.log").string());
    const auto deadline = std::chrono::steady_clock::now() + kClientDeadline;
    while (leecher.running() && !holdsAllHeld() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    // Reached on the deadline as well, so a client that is still running is asked to end in either
    // case.
    leecher.interrupt();
    return leecher.finish(30s);
  }

  // Before hold has started the leecher there is no process, and -1 stands for that.
  pid_t client() const override { return leecher_ ? leecher_->pid() : -1; }

  // The leecher gets every piece the partial seeder has, then waits for more.
  bool hold(std::string& why) override {
    if (ProcessResult made = makeTorrent(); made.exitCode != 0) {
      why = made.out + made.err;
      return false;
    }
    notHeld_ = piecesNotHeld(std::ssize(movie_), plan_);
    writeDownloadCopy(placeFor("partial-seeder"), movie_, notHeld_, Unwritten::Zeros);
    // Kept in a member, not in a local as in stopShort, because the seeder and the leecher have to
    // outlive this call until finish.
    partialSeeder_.emplace(seederCommand("partial-seeder"), seederLog("partial-seeder"));
    if (!tracker_.awaitPeer(60s)) {
      why = "the partial seeder never announced itself";
      return false;
    }
    // A seed time of 0 makes aria2 exit as soon as the download is complete. Without it the
    // leecher would go on seeding and finish would wait for its end.
    leecher_.emplace(with(leecherCommand(), {"--seed-time=0"}), (folder_ / "leecher.log").string());
    const auto deadline = std::chrono::steady_clock::now() + kClientDeadline;
    // Having the pieces is not enough: the tests need a client that has the file open for writing,
    // so both must be true before the wait ends early.
    while (leecher_->running() && !(holdsAllHeld() && writesFile(leecher_->pid(), file_)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (!leecher_->running()) why = "the leecher ended";
    return leecher_->running() && holdsAllHeld();
  }

  // A seeder with the whole movie joins; the leecher ends once it holds every piece.
  ProcessResult finish() override {
    writeFile(placeFor("seeder"), movie_);
    // The seeder stays in scope until the leecher has ended. Its start is not awaited, so the time
    // it takes counts towards the leecher's deadline.
    BackgroundProcess seeder = startSeeder("seeder");
    return leecher_->finish(kClientDeadline);
  }

  ProcessResult resume() override {
    // The tracker still knows the peers of stopShort. Unless they are forgotten, awaitPeer could
    // be satisfied by one of them before the new seeder has announced itself.
    tracker_.forgetPeers();
    writeFile(placeFor("seeder"), movie_);
    BackgroundProcess seeder = startSeeder("seeder");
    if (!tracker_.awaitPeer(60s)) return failure("the seeder never announced itself");
    // This uses the torrent file and the leecher's folder that stopShort left behind.
    return runProcess(with(leecherCommand(), {"--seed-time=0"}), kClientDeadline);
  }

private:
  // Shaped like the result of a failed program, with the reason as its error output, so callers
  // handle both in the same way.
  static ProcessResult failure(const std::string& why) { return {1, "", why, false}; }

  // The leecher's file has every piece the partial seeder offers. It need not have the movie's
  // size yet: aria2 may let it grow with the pieces it writes.
  bool holdsAllHeld() const {
    if (!std::filesystem::exists(file_)) return false;
    const Bytes got = readFile(file_);
    // An empty range counts as equal, which happens where two missing pieces are neighbours. A
    // range that reaches beyond the file's present end does not.
    const auto same = [&](std::int64_t from, std::int64_t to) {
      return from >= to || (to <= std::ssize(got) && std::equal(movie_.begin() + from, movie_.begin() + to, got.begin() + from));
    };
    // Compares what lies between the gaps. With pieces 2 and 3 of 0 to 4 missing, it checks 0 to
    // 1, then nothing between the gaps, then piece 4 after the loop.
    std::int64_t at = 0;
    for (const ByteRange& missing : notHeld_) {
      if (!same(at, missing.start)) return false;
      at = missing.end;
    }
    return same(at, std::ssize(movie_));
  }

  std::string torrent() const { return (folder_ / "movie.torrent").string(); }

  // Creating a folder that already exists does nothing, so this can be asked for the same peer
  // repeatedly.
  std::string placeFor(const std::string& peer) const {
    std::filesystem::create_directories(folder_ / peer);
    return (folder_ / peer / fileName_).string();
  }

  ProcessResult makeTorrent() {
    const std::string source = placeFor("source");
    writeFile(source, movie_);
    // The torrent records the source's file name, which is why every peer's copy has that name.
    // The piece size has to be the one piecesNotHeld calculates with, or the gaps would not fall
    // on whole pieces.
    return runProcess({"transmission-create", "-p", "-s", std::to_string(plan_.pieceKiB), "-t", tracker_.announceUrl(),
                       "-o", torrent(), source},
                      kClientDeadline);
  }

  static std::vector<std::string> commonOptions() {
    // With the disk cache off, aria2 writes the data it receives straight to the file, where
    // holdsAllHeld looks for it.
    return {"aria2c", "--no-conf", "--console-log-level=warn", "--summary-interval=0", "--download-result=hide",
            "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
            "--disable-ipv6=true", "--interface=127.0.0.1", "--bt-save-metadata=false", "--disk-cache=0",
            "--no-file-allocation-limit=0"};
  }

  // Checks its copy against the pieces' hashes, so it offers exactly the pieces it holds, and
  // seeds until it is killed.
  BackgroundProcess startSeeder(const std::string& peer) { return BackgroundProcess(seederCommand(peer), seederLog(peer)); }
  std::vector<std::string> seederCommand(const std::string& peer) const {
    // A ratio of 0.0 sets no limit on how much is uploaded, so the seeder does not stop by itself.
    return with(commonOptions(), {"--check-integrity=true", "--seed-ratio=0.0", "-d", (folder_ / peer).string(), torrent()});
  }
  std::string seederLog(const std::string& peer) const { return (folder_ / (peer + ".log")).string(); }

  std::vector<std::string> leecherCommand() const {
    std::vector<std::string> command = with(commonOptions(), {"--file-allocation=" + plan_.allocation, "-d",
                                                              (folder_ / "leecher").string()});
    // Asks aria2 for the beginning and the end of the file before the middle.
    if (plan_.headAndTailFirst) command.push_back("--bt-prioritize-piece=head,tail");
    command.push_back(torrent());
    return command;
  }

  const Bytes& movie_;
  std::filesystem::path folder_;
  std::string fileName_;
  std::string file_;
  ClientPlan plan_;
  std::vector<ByteRange> notHeld_;  // by the partial seeder
  // Declared before the two processes and therefore destroyed after them.
  TorrentTracker tracker_;
  std::optional<BackgroundProcess> partialSeeder_;  // of a held download
  std::optional<BackgroundProcess> leecher_;
};

// curl, wget or aria2 from a server that holds every connection once it has sent its share.
class HeldHttpDownload : public HeldDownload {
public:
  // The server gets its budget here, before any client exists. It expects one connection from curl
  // and wget, and from aria2 one for each segment. At the budget it holds the connections instead
  // of closing them, so the client waits and does not give up.
  HeldHttpDownload(const Bytes& movie, const std::filesystem::path& folder, const std::string& fileName,
                   const ClientPlan& plan)
      : movie_(movie), folder_(folder), file_((folder / fileName).string()),
        server_(serveFile(movie), static_cast<std::int64_t>(plan.servedShare * static_cast<double>(movie.size())),
                plan.client == Client::Aria2Http ? aria2Segments(movie) : 1, LoopbackHttpServer::AtBudget::Hold),
        command_(command(plan, fileName)) {}

  const std::string& file() const override { return file_; }
  pid_t client() const override { return client_ ? client_->pid() : -1; }

  bool hold(std::string& why) override {
    client_.emplace(command_, (folder_ / "client.log").string());
    const auto deadline = std::chrono::steady_clock::now() + kClientDeadline;
    // Polls until the server has sent its share and the client has the file open for writing, or
    // until the client ends or the deadline passes.
    while (client_->running() && !(server_.budgetSpent() && writesFile(client_->pid(), file_)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    if (!client_->running()) why = "the client ended";
    return client_->running() && server_.budgetSpent();
  }

  ProcessResult finish() override {
    // The held connections have to be released first; the client is waiting for the rest of its
    // data and would otherwise run into the deadline.
    server_.release();
    return client_->finish(kClientDeadline);
  }

private:
  std::vector<std::string> command(const ClientPlan& plan, const std::string& fileName) const {
    const std::string url = server_.url("/movie.avi");
    switch (plan.client) {
      case Client::Curl: return {"curl", "-sS", "-o", file_, url};
      case Client::Wget: return {"wget", "-q", "--tries=1", "-O", file_, url};
      case Client::Aria2Http:
      case Client::Aria2Torrent: break;
    }
    // Only aria2 over HTTP gets here, as holdDownload gives torrents to Aria2TorrentSession.
    return aria2HttpCommand(folder_.string(), fileName, plan.allocation, url);
  }

  const Bytes& movie_;
  std::filesystem::path folder_;
  std::string file_;
  LoopbackHttpServer server_;
  // The constructor builds this from folder_, file_ and the server's URL, so it must stay declared
  // behind those three.
  std::vector<std::string> command_;
  std::optional<BackgroundProcess> client_;
};

}  // namespace

std::unique_ptr<DownloadSession> openSession(const ClientPlan& plan, const Bytes& movie,
                                             const std::filesystem::path& folder, const std::string& fileName) {
  switch (plan.client) {
    case Client::Curl: return std::make_unique<CurlSession>(movie, folder, fileName, plan.servedShare);
    case Client::Aria2Http: return std::make_unique<Aria2HttpSession>(movie, folder, fileName, plan);
    case Client::Aria2Torrent: return std::make_unique<Aria2TorrentSession>(movie, folder, fileName, plan);
    case Client::Wget: break;
  }
  // wget is supported by holdDownload only, so asking for a session with it is a mistake in the
  // test.
  throw std::logic_error("no session stopped short and resumed for this client");
}

std::unique_ptr<HeldDownload> holdDownload(const ClientPlan& plan, const Bytes& movie,
                                           const std::filesystem::path& folder, const std::string& fileName) {
  if (plan.client == Client::Aria2Torrent) return std::make_unique<Aria2TorrentSession>(movie, folder, fileName, plan);
  return std::make_unique<HeldHttpDownload>(movie, folder, fileName, plan);
}

bool writesFile(pid_t process, const std::string& path) {
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  std::error_code error;
  // If the process has ended, its folder cannot be opened; the error code then leaves the loop
  // without entries and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    // Compares the files themselves and not their names, following each descriptor's link.
    // Descriptors without a file behind them, such as sockets, give an error and are passed over.
    if (!std::filesystem::equivalent(entry.path(), path, error) || error) continue;
    std::ifstream info("/proc/" + std::to_string(process) + "/fdinfo/" + entry.path().filename().string());
    std::string label;
    std::string flags;
    // The fdinfo file consists of labels and values, such as "pos:" and "flags:". If it has gone
    // by now, the label stays empty and the descriptor is not counted.
    while (info >> label >> flags && label != "flags:") {
    }
    // The flags are printed in octal, and the access mode is in the lowest two bits: 0100001 gives
    // 1, write only, which counts, as does 2, read and write.
    if (label == "flags:" && (std::stoul(flags, nullptr, 8) & O_ACCMODE) != O_RDONLY) return true;
  }
  return false;
}

}  // namespace sembrik::test
