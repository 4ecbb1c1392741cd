#pragma once

// A BitTorrent tracker of a few lines on the loopback interface: every announce is answered with
// the other peers that announced, as a compact list (4 bytes of address, 2 of port).

#include <condition_variable>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "tests/clients/loopback_http_server.h"

namespace sembrik::test {

class TorrentTracker {
public:
  TorrentTracker();

  std::string announceUrl() const { return server_.url("/announce"); }
  // Waits until some peer has announced; false when none did in time.
  bool awaitPeer(std::chrono::seconds deadline);
  // Forgets the peers, whose processes are gone.
  void forgetPeers();

private:
  HttpReply announce(const HttpRequest& request);

  std::mutex mutex_;
  std::condition_variable announced_;
  std::map<std::string, int> portOfPeer_;  // by peer id
  LoopbackHttpServer server_;  // last: it calls announce until it is gone
};

}  // namespace sembrik::test
