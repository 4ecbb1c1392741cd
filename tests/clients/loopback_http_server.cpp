/*
 * Answers HTTP/1.1 requests on the loopback interface, with one accepting thread and a thread for
 * each connection it serves. Such a thread reads a head, parses it, asks the handler for a reply,
 * sends the reply's head and hands the body to sendBody. Bodies share one byte budget and one
 * queue of turns; the queue is guarded by turnMutex_, and waiters sleep on turnPassed_. Once the
 * budget is spent, connections are shut or bodies wait for release(). The handler may run on
 * several threads at once, so it must bear concurrent calls.
 */
#include "tests/clients/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace sembrik::test {
namespace {

// Bodies go out in turns of this many bytes: not a power of two, so that a connection cut off
// leaves its client's written part ending at an arbitrary byte, as over a real network.
constexpr std::int64_t kSendPiece = 9973;

std::string lowerCase(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool sendAll(int connection, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a client that has gone an error here; a SIGPIPE would by default end the
    // whole test process.
    const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads up to the blank line that ends a request's head; false when the client closed first.
bool readHead(int connection, std::string& pending, std::string& head) {
  for (;;) {
    // The search covers all pending bytes again, since the blank line may be split between two
    // reads.
    if (const auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
      head = pending.substr(0, end);
      // Bytes behind the blank line stay in pending: they belong to the next request on this
      // connection.
      pending.erase(0, end + 4);
      return true;
    }
    char buffer[4096];
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

// Expects the head without its closing blank line, so the last header line has no line end and
// runs to the end of the text. "GET /any.avi HTTP/1.1" has spaces at 3 and 12, so the target is
// the 12 - 3 - 1 = 8 characters from 4.
HttpRequest parseHead(const std::string& head) {
  HttpRequest request;
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  request.method = requestLine.substr(0, firstSpace);
  request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    // Splits at the first colon, so a value may hold colons itself; a line without one is skipped.
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      request.headers.emplace_back(lowerCase(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
  }
  return request;
}

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 416: return "Range Not Satisfiable";
    default: return "Other";
  }
}

// The whole text must be a number: empty text, trailing characters, a negative value or one too
// large for 64 bits all give nullopt.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Both ends are inclusive, as in the Range header: 1000-1999 is 1000 bytes.
struct ByteSpan {
  std::int64_t first;
  std::int64_t last;
};

// One range, "bytes=FIRST-" or "bytes=FIRST-LAST", as download clients send it.
std::optional<ByteSpan> parseRange(std::string_view spec, std::int64_t size) {
  // The prefix holds no dash, so past this check the dash lies at 6 or later and the substr
  // lengths below cannot wrap. "bytes=-500" has no first number and "bytes=0-1,5-6" no clean last
  // one; both give nullopt.
  const auto dash = spec.find('-');
  if (!spec.starts_with("bytes=") || dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> first = number(spec.substr(6, dash - 6));
  const std::string_view lastText = spec.substr(dash + 1);
  // Open to the end: as far as there are bytes, none when the range starts behind the file.
  const std::optional<std::int64_t> last = lastText.empty() && first ? std::max(*first, size - 1) : number(lastText);
  // A range open to the end that starts at 100000 in a file of 100000 bytes has last 100000, not
  // 99999, so it passes here and serveFile can answer 416 instead of 400.
  if (!first || !last || *last < *first) return std::nullopt;
  return ByteSpan{*first, *last};
}

}  // namespace

// The name must come in lower case, as parseHead stores them; of repeated headers the first one
// counts.
std::optional<std::string> HttpRequest::header(const std::string& lowerCaseName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerCaseName) return value;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::int64_t bodyBudget, int bodiesToAwait, AtBudget atBudget)
    : handler_(std::move(handler)), budgetLeft_(bodyBudget), holds_(atBudget == AtBudget::Hold),
      bodiesToAwait_(bodiesToAwait) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    // The destructor does not run for a constructor that throws, hence the close before this.
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  port_ = ntohs(address.sin_port);
  // Started last, as the thread uses the listener and the members set above.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: the acceptor is joined first, so no connection or thread is added while the
// lists are walked. Connections are closed only after their threads have ended. Joining under
// connectionsMutex_ cannot deadlock, because serve() does not take it.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // Set under the mutex, so a sender between checking its condition and falling asleep cannot
    // miss the wake-up.
    const std::lock_guard lock(turnMutex_);
    stopping_ = true;
  }
  turnPassed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);  // wakes accept
  acceptor_.join();
  ::close(listener_);
  const std::lock_guard lock(connectionsMutex_);
  for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);  // wakes recv and send
  for (std::thread& thread : threads_) thread.join();
  for (const int connection : connections_) ::close(connection);
}

void LoopbackHttpServer::release() {
  {
    const std::lock_guard lock(turnMutex_);
    released_ = true;
    // Must change together with released_: a held sender woken with an empty budget would take 0
    // bytes again and again without sleeping.
    budgetLeft_ = kUnlimited;
  }
  turnPassed_.notify_all();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::acceptLoop() {
  while (!stopping_) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // Neither error concerns the listener itself; other errors, such as after the destructor's
      // shutdown, end the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const std::lock_guard lock(connectionsMutex_);
    // Recorded before the budget check, so that the destructor closes the refused connections too.
    connections_.push_back(connection);
    if (budgetSpent() && !holds_) {
      ::shutdown(connection, SHUT_RDWR);
      continue;
    }
    // A client that stops reading must not hold up the others' turns for ever.
    const timeval sendTimeout{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    threads_.emplace_back([this, connection] { serve(connection); });
  }
}

std::int64_t LoopbackHttpServer::takeFromBudget(std::int64_t wanted) {
  std::int64_t left = budgetLeft_.load();
  // A failed exchange reloads left. After a successful one it still holds the old value: with 3781
  // left and 9973 wanted, 0 is stored and 3781 returned.
  while (!budgetLeft_.compare_exchange_weak(left, left - std::min(left, wanted))) {
  }
  return std::min(left, wanted);
}

void LoopbackHttpServer::serve(int connection) {
  std::string pending;
  std::string head;
  while (readHead(connection, pending, head)) {
    const HttpRequest request = parseHead(head);
    // The budget may have run out while this connection waited for its next request; it then ends
    // without a reply. A holding server still sends the head and stalls in the body.
    if (budgetSpent() && !holds_) break;
    const HttpReply reply = handler_(request);
    // Points into reply or the bytes it views, so reply must live until sendBody returns.
    const auto* bodyStart = reply.body.empty() ? reinterpret_cast<const std::uint8_t*>(reply.ownBody.data())
                                               : reply.body.data();
    const auto bodySize = static_cast<std::int64_t>(reply.body.empty() ? reply.ownBody.size() : reply.body.size());
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(bodySize) + "\r\n\r\n";
    if (!sendAll(connection, text.data(), text.size())) break;
    // HEAD gets the length the body would have, but takes no turn and no budget.
    if (request.method == "HEAD") continue;
    const bool whole = sendBody(connection, bodyStart, bodySize);
    // After a body cut short the client still expects the missing bytes, so the connection cannot
    // carry another reply.
    if (!whole || request.header("connection") == "close") break;
  }
  ::shutdown(connection, SHUT_RDWR);
}

bool LoopbackHttpServer::sendBody(int connection, const std::uint8_t* body, std::int64_t size) {
  std::unique_lock lock(turnMutex_);
  if (bodiesAsked_++ == 0) firstBodyAsked_ = std::chrono::steady_clock::now();
  // Queued before the wait, so turns follow the order in which bodies were asked for.
  sendersInTurn_.push_back(connection);
  turnPassed_.notify_all();
  // Waiting is only for a fair start; where the download stops does not depend on it.
  turnPassed_.wait_until(lock, firstBodyAsked_ + std::chrono::seconds(3),
                         [&] { return bodiesAsked_ >= bodiesToAwait_ || stopping_; });
  bool whole = true;
  for (std::int64_t at = 0; at < size && whole;) {
    turnPassed_.wait(lock, [&] { return sendersInTurn_.front() == connection || stopping_; });
    if (stopping_) {
      whole = false;
      break;
    }
    // Sending happens without the lock, so others can queue meanwhile; this connection stays at
    // the front, which keeps them from sending.
    lock.unlock();
    const std::int64_t wanted = std::min(kSendPiece, size - at);
    const std::int64_t allowed = takeFromBudget(wanted);
    const bool sent = sendAll(connection, reinterpret_cast<const char*>(body + at), static_cast<std::size_t>(allowed));
    sent_ += allowed;
    at += allowed;
    // A short grant means the budget ran out. Holding, the body counts as whole so far and goes on
    // after release(); otherwise it ends here.
    const bool held = holds_ && allowed < wanted;
    whole = sent && (allowed == wanted || held);
    lock.lock();
    sendersInTurn_.pop_front();
    if (whole && at < size) sendersInTurn_.push_back(connection);
    turnPassed_.notify_all();
    if (held) turnPassed_.wait(lock, [&] { return released_ || stopping_; });
  }
  // Needed for an empty body, which never enters the loop, and for a stop while queued: an entry
  // left at the front would block the other senders.
  std::erase(sendersInTurn_, connection);
  turnPassed_.notify_all();
  return whole;
}

// The handler keeps a view, not a copy, so the file's bytes must outlive the server.
LoopbackHttpServer::Handler serveFile(std::span<const std::uint8_t> file) {
  return [file](const HttpRequest& request) {
    const auto size = static_cast<std::int64_t>(file.size());
    HttpReply reply;
    reply.headers = {{"Accept-Ranges", "bytes"}, {"Content-Type", "application/octet-stream"}};
    const std::optional<std::string> range = request.header("range");
    if (!range) {
      reply.body = file;
      return reply;
    }
    const std::optional<ByteSpan> span = parseRange(*range, size);
    if (!span) {
      reply.status = 400;
      reply.ownBody = "bad range";
      return reply;
    }
    const auto [first, last] = *span;
    if (first >= size) {
      reply.status = 416;
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return reply;
    }
    // Clamps a range that reaches past the file: 99990-200000 of 100000 bytes gives end 100000, so
    // 10 bytes, reported as 99990-99999.
    const std::int64_t end = std::min(last + 1, size);
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" +
                                                    std::to_string(size));
    reply.body = file.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
    return reply;
  };
}

}  // namespace sembrik::test
