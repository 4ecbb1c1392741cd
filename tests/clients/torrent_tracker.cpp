/*
 * Answers BitTorrent announces over HTTP and lets a test wait for the first one. An announce with
 * a peer id and a port changes the map under the mutex and gets the other peers back; then the
 * condition variable wakes awaitPeer, which checks the same map. After forgetPeers a wait needs a
 * fresh announce.
 */
#include "tests/clients/torrent_tracker.h"

#include <optional>

namespace sembrik::test {
namespace {

// The raw value of a query parameter, still percent-encoded.
std::optional<std::string> queryValue(const std::string& target, const std::string& name) {
  const auto query = target.find('?');
  if (query == std::string::npos) return std::nullopt;
  std::size_t at = query + 1;
  // Without a further '&' end is the target's size, so at becomes size + 1 and the loop stops
  // before substr could throw.
  while (at <= target.size()) {
    const std::size_t end = std::min(target.find('&', at), target.size());
    const std::string pair = target.substr(at, end - at);
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

std::string bencoded(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

}  // namespace

TorrentTracker::TorrentTracker() : server_([this](const HttpRequest& request) { return announce(request); }) {}

bool TorrentTracker::awaitPeer(std::chrono::seconds deadline) {
  std::unique_lock lock(mutex_);
  // The map is checked before any waiting, so an earlier announce counts too.
  return announced_.wait_for(lock, deadline, [this] { return !portOfPeer_.empty(); });
}

void TorrentTracker::forgetPeers() {
  const std::lock_guard lock(mutex_);
  portOfPeer_.clear();
}

HttpReply TorrentTracker::announce(const HttpRequest& request) {
  const std::optional<std::string> peerId = queryValue(request.target, "peer_id");
  const std::optional<std::string> port = queryValue(request.target, "port");
  HttpReply reply;
  reply.headers = {{"Content-Type", "text/plain"}};
  if (!peerId || !port) {
    reply.ownBody = "d14:failure reason" + bencoded("peer_id and port are required") + "e";
    return reply;
  }
  std::string peers;
  {
    const std::lock_guard lock(mutex_);
    const bool stopped = queryValue(request.target, "event") == "stopped";
    if (stopped) {
      portOfPeer_.erase(*peerId);
    } else {
      portOfPeer_[*peerId] = std::stoi(*port);
    }
    for (const auto& [otherId, otherPort] : portOfPeer_) {
      if (otherId == *peerId) continue;
      // Built from single characters, as a string literal would be cut at its first zero byte.
      peers += std::string{'\x7f', '\0', '\0', '\x01'};
      // High byte first: port 6881 is 0x1AE1 and goes out as 1A E1.
      peers += static_cast<char>(otherPort >> 8 & 0xff);
      peers += static_cast<char>(otherPort & 0xff);
    }
  }
  announced_.notify_all();
  reply.ownBody = "d8:intervali2e12:min intervali1e5:peers" + bencoded(peers) + "e";
  return reply;
}

}  // namespace sembrik::test
