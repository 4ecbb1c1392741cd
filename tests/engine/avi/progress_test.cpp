#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/avi/walk/progress_pacer.h"
#include "engine/index_engine.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/open_dml_movie.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/sparse_movie.h"

namespace sembrik {
namespace {

using namespace test;
using Clock = ProgressPacer::Clock;
using std::chrono::milliseconds;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// A clock that moves on by a fixed tick each time the pacer reads it.
Clock::time_point fakeNow;
milliseconds fakeTick{0};
Clock::time_point readFakeClock() { return fakeNow += fakeTick; }

struct Told {
  std::int64_t done;
  std::int64_t total;
  Clock::time_point at;
};

class RecordingSink final : public ProgressSink {
public:
  explicit RecordingSink(Clock::time_point (*now)() = Clock::now) : now_(now) {}
  void walked(std::int64_t done, std::int64_t total) override { calls.push_back({done, total, now_()}); }
  std::vector<Told> calls;

private:
  Clock::time_point (*now_)();
};

Clock::time_point peekFakeClock() { return fakeNow; }

// What every sink may count on: one total, done never backwards and never past it, calls
// (but the last) at least a step and an interval apart, and a last call at the end.
void expectPaced(const std::vector<Told>& calls, std::int64_t total, milliseconds leastInterval) {
  ASSERT_FALSE(calls.empty());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].total, total) << i;
    EXPECT_GE(calls[i].done, 0) << i;
    EXPECT_LE(calls[i].done, total) << i;
    if (i == 0 || i + 1 == calls.size()) continue;
    EXPECT_GE(calls[i].done - calls[i - 1].done, ProgressPacer::kStep) << i;
    EXPECT_GE(calls[i].at - calls[i - 1].at, leastInterval) << i;
  }
  EXPECT_EQ(calls.back().done, total);
}

TEST(ProgressPacer, TellsAtMostOncePerStepAndIntervalThenOnceAtTheEnd) {
  struct Case {
    const char* name;
    milliseconds tick;       // how much time passes between two readings of the clock
    std::int64_t walkedEnd;  // the walk may go beyond the total it was given
    std::size_t calls;
  };
  const std::int64_t total = 64 * kMiB;
  const Case cases[] = {
      {"slow walk: every step is told", milliseconds{60}, total - 1, 63 + 1},
      {"fast walk: every fifth step", milliseconds{10}, total - 1, 12 + 1},
      {"instant walk: only the end", milliseconds{0}, total - 1, 1},
      {"walk past the total", milliseconds{60}, 2 * total, 64 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeTick = c.tick;
    RecordingSink sink(peekFakeClock);
    ProgressPacer pacer(&sink, total, readFakeClock);
    for (std::int64_t done = 0; done <= c.walkedEnd; done += 4096) pacer.walkedTo(done);
    pacer.finish();
    EXPECT_EQ(sink.calls.size(), c.calls);
    expectPaced(sink.calls, total, ProgressPacer::kInterval);
  }
}

// Every read waits, as on slow media, so that a walk lasts long enough to be told on its way.
class SlowFileSystem final : public ForwardingFileSystem {
public:
  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override {
    std::this_thread::sleep_for(milliseconds{1});
    return ForwardingFileSystem::read(handle, position, data, count, done);
  }
};

TEST(Progress, ARebuildOfALargeFileIsToldOnItsWayAndAtItsEnd) {
  ScratchDir dir;
  const SparseMovie movie = writeSparseMovie((dir.path() / "large.avi").string(), 300 * 16, kLargestSparseChunk);
  const std::int64_t total = movie.length - movie.moviBase;
  SlowFileSystem files;
  TIndexWork work(files);
  RecordingSink sink;
  work.Progress = &sink;
  RecordingLog log;
  RebuildIndex(work, "large.avi", log);
  ASSERT_EQ(log.lines.front(), messages::kDone);

  // About 300 buffered reads of 16 chunks, at least a millisecond each: several intervals long.
  EXPECT_GE(sink.calls.size(), 3u);
  // Stamped after the pacer read its clock, so a busy machine may shift them a little.
  expectPaced(sink.calls, total, ProgressPacer::kInterval / 2);
}

// The forms of an AVI 2.0 file make one walk: one total, the file's size, and done never backwards.
TEST(Progress, ARebuildOfAnAviTwoFileIsToldOneWalkOverEveryForm) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 60, .frameSize = 40000});
  const Bytes download(movie.bytes.begin(), movie.bytes.end() - 5000);
  ScratchDir dir;
  dir.write("movie.avi", download);
  TIndexWork work;
  RecordingSink sink;
  work.Progress = &sink;
  RecordingLog log;
  RebuildIndex(work, "movie.avi", log);
  ASSERT_EQ(log.lines.front(), messages::kDone);
  EXPECT_EQ(work.Progress, &sink);
  const auto total = static_cast<std::int64_t>(download.size());
  ASSERT_GE(sink.calls.size(), 3u);
  for (std::size_t i = 0; i < sink.calls.size(); ++i) {
    EXPECT_EQ(sink.calls[i].total, total) << i;
    EXPECT_LE(sink.calls[i].done, total) << i;
    if (i > 0) {
      EXPECT_GE(sink.calls[i].done, sink.calls[i - 1].done) << i;
    }
  }
  EXPECT_GT(sink.calls.back().done, movie.formStarts[2]);
}

TEST(Progress, AStripIsToldTheDataItStepsOver) {
  const Bytes head = join({text("RIFF"), le32(5000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"),
                           le32(4 + 14), text("movi")});
  const Bytes appended = join({chunk("01wb", raw({1, 2, 3, 4})), chunk("00dc", zeros(12))});
  const Bytes index = idx1({{"00dc", 0x10, 4, 6}});
  ScratchDir dir;
  dir.write("movie.avi", join({head, chunk("00dc", zeros(6)), appended, index}));
  TIndexWork work;
  RecordingSink sink;
  work.Progress = &sink;
  RecordingLog log;
  StripIndex(work, "movie.avi", log);
  ASSERT_EQ(log.lines.front(), messages::kDone);
  const auto behindTheList = static_cast<std::int64_t>(appended.size() + index.size());
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.calls.back().done, behindTheList);
  EXPECT_EQ(sink.calls.back().total, behindTheList);
}

}  // namespace
}  // namespace sembrik
