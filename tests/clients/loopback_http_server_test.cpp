// The test's own HTTP server, driven by curl: ranges as download managers ask for them, and the
// byte budget that decides where a download stops.

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/clients/loopback_http_server.h"
#include "tests/movies/process_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

using namespace std::chrono_literals;

// The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so a slice
// shifted by 256 bytes does not compare equal.
Bytes numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// What curl saved; it creates no file when no byte came.
Bytes saved(const std::string& path) { return std::filesystem::exists(path) ? readFile(path) : Bytes{}; }

// -sS drops the progress meter but keeps error messages, which the tests print and search.
ProcessResult curl(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"curl", "-sS"};
  command.insert(command.end(), args.begin(), args.end());
  return runProcess(command, 60s);
}

TEST(LoopbackHttpServer, ServesTheWholeFileAndTheRangesAsked) {
  ScratchDir scratch;
  const Bytes file = numbered(100'000);
  // The server only views file, which is declared earlier and so destroyed later.
  LoopbackHttpServer server(serveFile(file));
  const std::string got = (scratch.path() / "got").string();
  // Half-open, unlike curl's inclusive -r: 1000-1999 is slice(1000, 2000).
  const auto slice = [&](std::int64_t from, std::int64_t to) { return Bytes(file.begin() + from, file.begin() + to); };

  struct Asked {
    std::string range;  // curl's -r, empty for the whole file
    Bytes expected;
    std::string statusLine;
  };
  for (const Asked& asked : std::vector<Asked>{{"", file, "HTTP/1.1 200 OK"},
                                              {"1000-1999", slice(1000, 2000), "HTTP/1.1 206 Partial Content"},
                                              {"99990-", slice(99'990, 100'000), "HTTP/1.1 206 Partial Content"},
                                              {"99990-200000", slice(99'990, 100'000), "HTTP/1.1 206 Partial Content"}}) {
    SCOPED_TRACE(asked.range);
    // -D - writes the reply's head to standard output, apart from the body in got.
    std::vector<std::string> args = {"-D", "-", "-o", got, server.url("/any.avi")};
    if (!asked.range.empty()) args.insert(args.begin(), {"-r", asked.range});
    const ProcessResult run = curl(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\r')), asked.statusLine);
    EXPECT_EQ(readFile(got), asked.expected);
  }
  const ProcessResult partial = curl({"-D", "-", "-o", got, "-r", "50000-59999", server.url("/")});
  EXPECT_NE(partial.out.find("Content-Range: bytes 50000-59999/100000\r\n"), std::string::npos) << partial.out;

  // Byte 100000 is the first one behind the file. Without -f curl would take the 416 reply as a
  // success; with it, the exit code is not 0 and the message names the status.
  const ProcessResult beyond = curl({"-f", "-o", got, "-r", "100000-", server.url("/")});
  EXPECT_NE(beyond.exitCode, 0);
  EXPECT_NE(beyond.err.find("416"), std::string::npos) << beyond.err;
}

TEST(LoopbackHttpServer, StopsServingWhenItsBudgetIsSpent) {
  ScratchDir scratch;
  const Bytes file = numbered(300'000);
  const std::string got = (scratch.path() / "got").string();
  // Each budget is below the file's size. 0 closes the connection unanswered; 16384 ends inside
  // the second piece, after 9973 + 6411 bytes; 123457 ends inside the thirteenth, 3781 bytes after
  // twelve full pieces.
  for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}, std::int64_t{16 * 1024}, std::int64_t{123'457}}) {
    SCOPED_TRACE(budget);
    LoopbackHttpServer server(serveFile(file), budget);
    const ProcessResult first = curl({"-o", got, server.url("/")});
    // curl fails because fewer bytes came than Content-Length promised or, with budget 0, because
    // no reply came at all.
    EXPECT_NE(first.exitCode, 0) << "a download cut short must fail";
    // One connection gets exactly the budget, in order.
    EXPECT_EQ(saved(got), Bytes(file.begin(), file.begin() + budget));
    EXPECT_EQ(server.bodyBytesSent(), budget);
    EXPECT_TRUE(server.budgetSpent());

    // Removed so that the last check sees only what the second run wrote, not the first run's
    // bytes.
    std::filesystem::remove(got);
    // Asks the same server again, over a new connection, which it shuts right after accepting.
    const ProcessResult later = curl({"-o", got, server.url("/")});
    EXPECT_NE(later.exitCode, 0) << "nothing is served once the budget is spent";
    EXPECT_EQ(saved(got), Bytes{});
  }
}

}  // namespace
}  // namespace sembrik::test
