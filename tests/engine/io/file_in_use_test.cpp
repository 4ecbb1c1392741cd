#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/avi/movie_report.h"
#include "engine/avi/restore/rebuild_mark.h"
#include "engine/index_engine.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/shell_process.h"

namespace sembrik {
namespace {

using namespace std::chrono_literals;
using namespace test;

// A download cut inside its third chunk: a rebuild hides a stretch and appends an index and a
// record; the strip puts fields back and cuts.
const Bytes kDownload = join({movieHead(5000), chunk("00dc", raw({9, 1, 2})), chunk("01wb", raw({1, 2})),
                              chunkHeader("00dc", 400), zeros(30)});

const std::string kNamelessLine =
    " The file is being written by another program: pause the download first, file not changed.";

std::string lineNaming(pid_t process) {
  return " The file is being written by sh (process " + std::to_string(process) +
         "): pause the download first, file not changed.";
}

Bytes rebuilt(const Bytes& download) { return runOn(Operation::Rebuild, download).file; }

// What a rebuild killed while it appended leaves: the download, marked.
Bytes marked(const Bytes& download) {
  ScratchDir dir;
  FileSlot slot(systemFileSystem());
  slot.bind(dir.write("movie.avi", download));
  EXPECT_EQ(slot.openExisting(), 0);
  MarkRebuild(slot, std::ssize(download));
  slot.close();
  return readFile(slot.path());
}

// The line of the FileInUse that stopped the operation, or nothing when none did.
std::optional<std::string> refusalOf(Operation operation, const std::string& path,
                                     FileSystem& files = systemFileSystem()) {
  TIndexWork work(files);
  RecordingLog log;
  try {
    runOperation(operation, work, path, log);
  } catch (const FileInUse& refusal) {
    return refusal.line();
  }
  return std::nullopt;
}

struct Change {
  const char* name;
  Operation operation;
  Bytes input;
  Bytes output;  // as an undisturbed run leaves the file
};

std::vector<Change> changes() {
  const Bytes rebuiltDownload = rebuilt(kDownload);
  return {
      {"rebuild of a download", Operation::Rebuild, kDownload, rebuiltDownload},
      {"rebuild of a rebuilt file", Operation::Rebuild, rebuiltDownload, rebuiltDownload},
      {"strip of a rebuilt file", Operation::Strip, rebuiltDownload, kDownload},
      {"strip rolling back an interrupted rebuild", Operation::Strip, marked(kDownload), kDownload},
      {"rebuild rolling back an interrupted rebuild", Operation::Rebuild, marked(kDownload), rebuiltDownload},
  };
}

TEST(FileInUse, AProgramWritingTheFileStopsEveryChangeBeforeItsFirstByte) {
  for (const Change& change : changes()) {
    for (const std::string redirection : {"<>", ">>"}) {
      SCOPED_TRACE(change.name + (" with the file open by " + redirection));
      ScratchDir dir;
      const std::string path = dir.write("movie.avi", change.input);
      const FileHolder writer(path, redirection);
      EXPECT_EQ(refusalOf(change.operation, path), lineNaming(writer.process()));
      EXPECT_EQ(readFile(path), change.input);
      EXPECT_EQ(dir.names(), std::vector<std::string>{"movie.avi"});
    }
  }
}

TEST(FileInUse, AProgramReadingTheFileStopsNothing) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    ScratchDir dir;
    const std::string path = dir.write("movie.avi", change.input);
    const FileHolder player(path, "<");
    EXPECT_EQ(refusalOf(change.operation, path), std::nullopt);
    EXPECT_EQ(readFile(path), change.output);
  }
}

TEST(FileInUse, CheckNamesTheWriterAndChangesNothing) {
  ScratchDir dir;
  const std::string path = dir.write("movie.avi", kDownload);
  const FileHolder writer(path, ">>");
  TIndexWork work;
  const MovieReport report = InspectMovie(work, path);
  EXPECT_EQ(report.verdict, MovieReport::Verdict::Inspected);
  EXPECT_EQ(FileInUseLine(work.SourceFile.otherWriter()), lineNaming(writer.process()));
  EXPECT_EQ(readFile(path), kDownload);
}

// Before the nth call on the file being changed (a read, a write, a cut, ...), starts a process
// that opens it for writing and copies what it then finds, and makes the call only once that
// process waits on the lease: an opener at a chosen step, whatever the timing.
class OpenerAtStep final : public ForwardingFileSystem {
public:
  OpenerAtStep(int nth, std::string snapshot) : nth_(nth), snapshot_(std::move(snapshot)) {}

  int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) override {
    const int error = ForwardingFileSystem::openExisting(path, access, handle, kind);
    if (error == 0 && access == Access::ReadWrite) {
      source_ = handle;
      path_ = path;
    }
    return error;
  }
  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override {
    step(handle, false);
    return ForwardingFileSystem::read(handle, position, data, count, done);
  }
  int write(int handle, std::int64_t position, const void* data, std::size_t count, std::size_t& done) override {
    step(handle, true);
    return ForwardingFileSystem::write(handle, position, data, count, done);
  }
  int truncate(int handle, std::int64_t length) override {
    step(handle, true);
    return ForwardingFileSystem::truncate(handle, length);
  }
  int size(int handle, std::int64_t& length) override {
    step(handle, false);
    return ForwardingFileSystem::size(handle, length);
  }

  int steps() const { return steps_; }
  int firstChange() const { return firstChange_; }
  // Whether the opener came and waited on the lease before its step was made.
  bool openerWaited() const { return waited_; }
  // Its exit status once it has copied the file.
  int finishOpener() { return opener_ ? opener_->finish(30s) : -1; }

private:
  void step(int handle, bool change) {
    if (handle != source_) return;
    ++steps_;
    if (change && firstChange_ == 0) firstChange_ = steps_;
    if (steps_ != nth_) return;
    opener_.emplace(R"(exec 3<>"$1" && cat "$1" > "$2")", std::vector<std::string>{path_, snapshot_});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!writerWaiting(handle) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    waited_ = writerWaiting(handle);
  }

  int nth_;
  std::string snapshot_;
  int source_ = -1;
  std::string path_;
  int steps_ = 0;
  int firstChange_ = 0;
  bool waited_ = false;
  std::optional<ShellProcess> opener_;
};

TEST(FileInUse, AnOpenerDuringAChangeGetsTheFileBeforeItOrAfterItNeverBetween) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    OpenerAtStep counting(0, "");
    runOn(change.operation, change.input, counting);
    ASSERT_GT(counting.firstChange(), 1);
    for (int nth = 1; nth <= counting.steps(); ++nth) {
      SCOPED_TRACE("opener before step " + std::to_string(nth) + " of " + std::to_string(counting.steps()) +
                   ", the first change being step " + std::to_string(counting.firstChange()));
      ScratchDir dir;
      const std::string path = dir.write("movie.avi", change.input);
      OpenerAtStep files(nth, (dir.path() / "seen by the opener").string());
      const std::optional<std::string> refusal = refusalOf(change.operation, path, files);
      EXPECT_TRUE(files.openerWaited());
      EXPECT_EQ(files.finishOpener(), 0);
      const bool beforeAnyChange = nth < counting.firstChange();
      EXPECT_EQ(refusal, beforeAnyChange ? std::optional(kNamelessLine) : std::nullopt);
      const Bytes& expected = beforeAnyChange ? change.input : change.output;
      EXPECT_EQ(readFile(path), expected);
      EXPECT_EQ(readFile((dir.path() / "seen by the opener").string()), expected);
    }
  }
}

}  // namespace
}  // namespace sembrik
