// A stretch of the movie list that the disk cannot give, read by blocks and through a mapping of
// the file: a preloaded library fails the plain reads of it with EIO and makes its mapped pages
// raise a real SIGBUS.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_run.h"
#include "tests/support/preloaded_environment.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// Environment variables set for the programs this test starts, put back afterwards.
class ScopedEnvironment {
public:
  explicit ScopedEnvironment(const std::vector<std::string>& variables) {
    for (const std::string& variable : variables) {
      const std::string name = variable.substr(0, variable.find('='));
      const char* before = std::getenv(name.c_str());
      saved_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
      ::setenv(name.c_str(), variable.substr(name.size() + 1).c_str(), 1);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// 2 MB of small chunks, cut inside the last one; the stretch lies in the middle of the movie list,
// behind the first block the headers are read from.
Bytes longCutMovie() {
  Bytes chunks;
  for (int i = 0; i < 40000; ++i) {
    const Bytes next = chunk(i % 2 ? "00dc" : "01wb", Bytes(40, static_cast<std::uint8_t>(i % 7 + 1)));
    chunks.insert(chunks.end(), next.begin(), next.end());
  }
  return join({movieHead(4000000), chunks, chunkHeader("00dc", 64), zeros(9)});
}
constexpr const char* kUnreadable = "movie.avi:1000000:1000100";

CliRun runWith(const std::string& way, const std::vector<std::string>& args, const char* unreadableBy = "") {
  std::vector<std::string> variables;
  for (const std::string& variable : environmentPreloading(SEMBRIK_UNREADABLE_STRETCH)) {
    if (variable.starts_with("LD_PRELOAD=") || variable.starts_with("ASAN_OPTIONS=")) variables.push_back(variable);
  }
  variables.push_back("SEMBRIK_READ_WAY=" + way);
  variables.push_back(std::string("SEMBRIK_UNREADABLE=") + kUnreadable);
  variables.push_back(std::string("SEMBRIK_UNREADABLE_BY=") + unreadableBy);
  const ScopedEnvironment environment(variables);
  return runCli(args);
}

TEST(UnreadableStretch, MappedGivesTheSameLineAndStatusAsBlocksAndLeavesTheFile) {
  const Bytes download = longCutMovie();
  Bytes rebuilt;
  {
    ScratchDir dir;
    dir.write("movie.avi", download);
    ASSERT_EQ(runCli({"rebuild", "movie.avi"}).status, 0);
    rebuilt = readFile("movie.avi");
  }
  // A check of a rebuilt file walks the download its record gives back, in a view of the file.
  const std::pair<const char*, const Bytes*> cases[] = {{"rebuild", &download}, {"check", &download}, {"check", &rebuilt}};
  for (const auto& [command, input] : cases) {
    SCOPED_TRACE(std::string(command) + (input == &rebuilt ? " of the rebuilt file" : ""));
    const Bytes& movie = *input;
    ScratchDir dir;
    dir.write("movie.avi", movie);
    const CliRun blocks = runWith("blocks", {command, "movie.avi"});
    ASSERT_EQ(readFile("movie.avi"), movie);
    const CliRun mapped = runWith("mapped", {command, "movie.avi"});
    EXPECT_EQ(readFile("movie.avi"), movie);
    EXPECT_EQ(blocks.status, 2);
    ASSERT_FALSE(blocks.err.empty());
    EXPECT_EQ(blocks.err.back(), "movie.avi: I/O error 5: Přístup do souboru popíral.");
    EXPECT_EQ(mapped.status, blocks.status);
    EXPECT_EQ(mapped.err, blocks.err);
    EXPECT_EQ(mapped.out, blocks.out);
  }
}

// Only the mapping fails: the bus error is caught, the bytes are read again by a plain read,
// and the rebuild ends as one that met no error.
TEST(UnreadableStretch, AMappedPageThatFailsIsReadAgainByBlocks) {
  const Bytes movie = longCutMovie();
  ScratchDir dir;
  dir.write("movie.avi", movie);
  const CliRun mapped = runWith("mapped", {"rebuild", "movie.avi"}, "mapping");
  EXPECT_EQ(mapped.status, 0);
  EXPECT_EQ(mapped.err, std::vector<std::string>{});
  const Bytes rebuilt = readFile("movie.avi");
  dir.write("movie.avi", movie);
  EXPECT_EQ(runCli({"rebuild", "movie.avi"}).status, 0);
  EXPECT_EQ(rebuilt, readFile("movie.avi"));
}

}  // namespace
}  // namespace sembrik
