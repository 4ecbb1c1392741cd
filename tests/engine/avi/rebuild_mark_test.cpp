// While a rebuild appends, the file carries "SBRK" and the low 32 bits of the download's size in
// place of "AVI LIST". Every operation first cuts such a file back to the download; a file that
// merely holds "SBRK" there, without what a stopped rebuild leaves behind the download, is not
// one of ours and stays as it is.

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/operation_run.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;
using Verdict = MovieReport::Verdict;

const Bytes kKeyChunk = chunk("00dc", raw({9, 1, 2, 3, 4}));

Bytes withMark(Bytes file, std::int64_t downloadEnd) {
  const Bytes mark = join({text("SBRK"), le32(static_cast<std::int32_t>(downloadEnd))});
  std::copy(mark.begin(), mark.end(), file.begin() + 8);
  return file;
}

MovieReport inspect(const Bytes& input) {
  ScratchDir dir;
  dir.write("movie.avi", input);
  TIndexWork work;
  return InspectMovie(work, "movie.avi");
}

// What a rebuild of the download left when stopped with `appended` bytes behind it: the pad
// zeros up to its index, then the index and the record it was writing.
Bytes stoppedWhileAppending(const Bytes& download, const Bytes& rebuilt, std::size_t appended) {
  const std::size_t indexAt = 32 + static_cast<std::size_t>(loadFileInteger(&rebuilt[28]));
  Bytes tail(indexAt - download.size(), 0);
  tail.insert(tail.end(), rebuilt.begin() + static_cast<std::ptrdiff_t>(indexAt), rebuilt.end());
  tail.resize(appended);
  return join({withMark(download, std::ssize(download)), tail});
}

TEST(RebuildMark, AStoppedRebuildIsCutBackToTheDownloadByEveryOperation) {
  Bytes otherForm = join({movieHead(5000), kKeyChunk});
  std::copy_n(text("RIFX").begin(), 4, otherForm.begin());
  const struct {
    const char* name;
    Bytes download;
  } downloads[] = {
      {"the index one pad byte behind the download", join({movieHead(100), kKeyChunk, chunkHeader("00dc", 20), raw({1, 2, 3})})},
      {"fewer than 8 bytes behind the last chunk: the index 6 zeros behind", join({movieHead(100), kKeyChunk, text("01")})},
      {"nothing to hide: the index right at the download's end", join({movieHead(5000), kKeyChunk})},
      {"a form whose id is not RIFF, accepted all the same", otherForm},
  };
  for (const auto& [name, download] : downloads) {
    const Bytes rebuilt = runOn(Operation::Rebuild, download).file;
    const std::size_t tail = rebuilt.size() - download.size();
    for (const std::size_t appended : {std::size_t{0}, std::size_t{2}, tail - 12, tail}) {
      SCOPED_TRACE(testing::Message() << name << ", stopped with " << appended << " bytes appended");
      const Bytes stopped = stoppedWhileAppending(download, rebuilt, appended);
      const MovieReport report = inspect(stopped);
      EXPECT_EQ(report.verdict, Verdict::InterruptedRebuild);
      EXPECT_EQ(report.downloadEnd, std::ssize(download));
      EXPECT_EQ(runOn(Operation::Rebuild, stopped).file, rebuilt);
      EXPECT_EQ(runOn(Operation::Strip, stopped).file, download);
    }
  }
}

TEST(RebuildMark, SbrkWhereNoRebuildStoppedIsNoAviFileAndStaysAsItIs) {
  const Bytes download = join({movieHead(100), kKeyChunk, chunkHeader("00dc", 20), raw({1, 2, 3})});
  const auto size = std::ssize(download);
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"movie data behind the end it names", withMark(download, 40)},
      {"nine zero bytes, then idx1", join({withMark(download, size), zeros(9), text("idx1"), le32(0)})},
      {"another chunk behind the end it names", join({withMark(download, size), chunkHeader("JUNK", 0)})},
      {"zeros, then what is not an idx1", join({withMark(download, size), zeros(1), text("idx2")})},
      {"an end inside the mark itself", withMark(download, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inspect(c.input).verdict, Verdict::NotAvi);
    for (const Operation operation : {Operation::Rebuild, Operation::Strip}) {
      const Outcome outcome = runOn(operation, c.input);
      EXPECT_EQ(outcome.log, std::vector<std::string>{" This is not an AVI file."});
      EXPECT_EQ(outcome.file, c.input);
      EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
    }
  }
}

}  // namespace
}  // namespace sembrik
