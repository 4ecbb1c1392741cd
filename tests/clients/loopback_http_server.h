#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for download clients under test: several connections at
// once, each on a thread of its own, persistent connections, and an optional budget of body bytes
// after which it serves nothing more, so a client stops where the test chose and not by a timer.
// Bodies being sent take turns piece by piece, so that a segmented client's connections all get
// along, as they do from a server far away, instead of the first one taking the whole budget
// over the loopback interface before the others have asked.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sembrik::test {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  std::optional<std::string> header(const std::string& lowerCaseName) const;
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  // The body: either a view of bytes that outlive the server, or bytes of its own.
  std::span<const std::uint8_t> body;
  std::string ownBody;
};

class LoopbackHttpServer {
public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();
  // What the server does once the budget is spent: drop the connections, or keep them and send
  // nothing more until release(), as a stalled server far away does.
  enum class AtBudget { CutOff, Hold };

  // Listens on a port the system picks. After bodyBudget bytes of bodies in all, a body is cut
  // off there, its connection dropped, and every later connection closed unanswered (or, held,
  // every body waits there). The first body waits until bodiesToAwait requests want one, or a
  // few seconds have passed.
  explicit LoopbackHttpServer(Handler handler, std::int64_t bodyBudget = kUnlimited, int bodiesToAwait = 1,
                              AtBudget atBudget = AtBudget::CutOff);
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  // Body bytes sent so far.
  std::int64_t bodyBytesSent() const { return sent_.load(); }
  bool budgetSpent() const { return budgetLeft_.load() == 0; }
  // A held server sends the rest of every body, and everything asked from now on.
  void release();

private:
  void acceptLoop();
  void serve(int connection);
  // Takes up to `wanted` bytes from the budget; gives how many it may send.
  std::int64_t takeFromBudget(std::int64_t wanted);
  // Sends a body in pieces, in turn with the other bodies being sent; false when it was cut off.
  bool sendBody(int connection, const std::uint8_t* body, std::int64_t size);

  Handler handler_;
  std::atomic<std::int64_t> budgetLeft_;
  std::atomic<std::int64_t> sent_{0};
  std::atomic<bool> stopping_{false};
  const bool holds_;
  bool released_ = false;  // under turnMutex_
  std::mutex turnMutex_;
  std::condition_variable turnPassed_;
  std::deque<int> sendersInTurn_;
  int bodiesToAwait_;
  int bodiesAsked_ = 0;
  std::chrono::steady_clock::time_point firstBodyAsked_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex connectionsMutex_;
  std::vector<int> connections_;  // closed only when the server goes, so no number is reused under a thread
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Serves one file's bytes at every path, with Range requests (206 and Content-Range) as download
// managers use them to split a file and to resume.
LoopbackHttpServer::Handler serveFile(std::span<const std::uint8_t> file);

}  // namespace sembrik::test
