// Rebuild speed on a large partial download, side by side with the least any rebuild must do
// and with re-muxing by ffmpeg, and the walk of the same movie created at full size with an
// unwritten tail against reading its movie list once; then the rebuild of a 4 GiB download of an
// AVI 2.0 movie against the least a walk of its forms must do; warm, and with the page cache
// dropped where that is allowed.
//
//   sembrik_bench --sample=SMALL.avi --folder=DIR [--section=avi1|avi2] [Google Benchmark flags]
//
// Section avi1 gives DIR three files of 1 GiB (1 GiB more while ffmpeg re-muxes), section avi2
// two of 4 GiB; without --section both run. bench/run.sh does it all.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/big_movie.h"
#include "bench/big_odml_movie.h"
#include "bench/floor_walkers.h"
#include "bench/paired_runs.h"
#include "bench/quiet_process.h"
#include "bench/ratio_reporter.h"
#include "engine/index_engine.h"

namespace sembrik::bench {
namespace {

bool dropPageCache() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool dropped = ::write(fd, "3\n", 2) == 2;
  ::close(fd);
  return dropped;
}

// One kind of file: cut, created at full size, or cut in a later form of an AVI 2.0 movie.
struct Setting {
  std::string kind;
  BigMovie download;  // as the download stopped; walked and re-muxed
  BigMovie rebuilt;   // the same, rebuilt once; each timed rebuild rebuilds it again; none at full size
  std::string folder;
  // What each timed rebuild must end with: what the first one ended with, a repair or a refusal.
  int rebuildStatus = 0;
  std::string rebuildLastLine{sembrik::messages::kDone};
};

using Step = std::function<bool()>;

constexpr int kPairedRounds = 10;

// The log of an in-process rebuild: only the line it ended with matters.
class LastLine final : public sembrik::MessageLog {
public:
  void insertFirstLine(std::string_view line) override { last_ = line; }
  const std::string& last() const { return last_; }

private:
  std::string last_;
};

// The engine's rebuild without the command line's process around it, to tell the two costs apart.
// Gives the line it ended with.
std::string rebuildInProcess(const std::string& path) {
  static const auto work = std::make_unique<sembrik::TIndexWork>();
  LastLine log;
  sembrik::RebuildIndex(*work, path, log);
  return log.last();
}

int rebuildAsProgram(const Setting& s) { return runQuietly({SEMBRIK_CLI_PATH, "rebuild", s.rebuilt.path}, s.folder); }

// The bytes of its movie lists that the file holds: what reading them once must give.
std::int64_t movieListBytes(const BigMovie& movie) {
  std::int64_t bytes = 0;
  for (const MovieList& list : movie.movieLists) {
    bytes += std::clamp<std::int64_t>(movie.length - list.base, 0, list.size);
  }
  return bytes;
}

// What a rebuild reads of a full-size download, without changing it: the walk, the samples of
// grid blocks inside large frames, the reads that find the tail unwritten.
bool inspectInProcess(const std::string& path) {
  static const auto work = std::make_unique<sembrik::TIndexWork>();
  const sembrik::MovieReport report = sembrik::InspectMovie(*work, path);
  return report.verdict == sembrik::MovieReport::Verdict::Inspected && report.unwritten.gaps == 1;
}

// Reads the files whole, so that a warm figure never pays for a cold start.
void warmUp(const Setting& s) {
  for (const BigMovie* movie : {&s.download, &s.rebuilt}) {
    if (!movie->path.empty()) readMovieLists(movie->path, {{0, movie->length}});
  }
}

void registerWarm(const std::string& name, const Setting& s, Step step, int iterations) {
  auto* bench = benchmark::RegisterBenchmark(("warm/" + s.kind + "/" + name).c_str(), [&s, step](benchmark::State& state) {
    warmUp(s);
    for (auto _ : state) {
      if (!step()) {
        state.SkipWithError("the step failed");
        break;
      }
    }
  });
  bench->Unit(benchmark::kMillisecond)->UseRealTime();
  if (iterations > 0) {
    bench->Iterations(iterations);
  } else {
    bench->Repetitions(5)->DisplayAggregatesOnly(true);  // the median goes into the ratios
  }
}

void registerCold(const std::string& name, const Setting& s, Step step, int iterations) {
  benchmark::RegisterBenchmark(("cold/" + s.kind + "/" + name).c_str(), [step](benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      dropPageCache();
      state.ResumeTiming();
      if (!step()) {
        state.SkipWithError("the step failed");
        break;
      }
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
}

struct Measured {
  std::string name;
  Step step;
  int warmIterations;  // 0: as many as Google Benchmark wants
  int coldIterations;
};

// One floor walker as a program of its own over the download's movie lists.
Step floorAsProgram(const Setting& s, const char* walker) {
  std::vector<std::string> command = {FLOOR_WALK_PATH, walker, s.download.path};
  for (const MovieList& list : s.download.movieLists) {
    command.push_back(std::to_string(list.base));
    command.push_back(std::to_string(list.size));
  }
  return [&s, command] { return runQuietly(command, s.folder) == 0; };
}

// The command line's rebuild with its way of reading pinned, to show what the choice is worth.
Step rebuildReadingBy(const Setting& s, const char* way) {
  return [&s, way] {
    ::setenv("SEMBRIK_READ_WAY", way, 1);
    const bool done = rebuildAsProgram(s) == s.rebuildStatus;
    ::unsetenv("SEMBRIK_READ_WAY");
    return done;
  };
}

// Both files of a setting held alike in the page cache: dropped and read once in order, as a first
// read leaves a file. Pages cached since they were written, or read back in small pieces after the
// system let them go, sit in small pages that a mapping pays for one by one; which file had which
// would otherwise be left to the history of the run, and the floor and the rebuild would walk
// caches of different kinds.
void recache(const Setting& s) {
  for (const BigMovie* movie : {&s.download, &s.rebuilt}) {
    if (movie->path.empty()) continue;
    const int fd = ::open(movie->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  warmUp(s);
}

// The rebuild against the block and the mapped floor in turn, round after round, warm.
void printPairedFloors(const Setting& s) {
  recache(s);
  const std::string title =
      std::string(s.kind == "avi2" ? "AVI 2.0, 4 GiB" : "160,000 chunks, cut") + ", warm, both files read anew";
  printPairedRatios(title,
                    {{"sembrik-cli rebuild (the way of reading it chose)",
                      [&s] { return rebuildAsProgram(s) == s.rebuildStatus; }},
                     {"sembrik-cli rebuild, SEMBRIK_READ_WAY=blocks", rebuildReadingBy(s, "blocks")},
                     {"sembrik-cli rebuild, SEMBRIK_READ_WAY=mapped", rebuildReadingBy(s, "mapped")},
                     {"sembrik-cli check of the rebuilt file (as it chose)",
                      [&s] { return runQuietly({SEMBRIK_CLI_PATH, "check", s.rebuilt.path}, s.folder) == 0; }}},
                    {{"floor: pread of 256 KiB blocks", floorAsProgram(s, "buffered")},
                     {"floor: pread of 512 KiB blocks", floorAsProgram(s, "buffered512")},
                     {"floor: walk of the mapped file", floorAsProgram(s, "mmap")}},
                    kPairedRounds);
}

std::vector<Measured> measuredSteps(const Setting& s) {
  const BigMovie& d = s.download;
  if (s.kind.starts_with("full_size")) {
    return {
        {"check_in_process", [&d] { return inspectInProcess(d.path); }, 0, 3},
        {"read_movie_list", [&d] { return readMovieLists(d.path, d.movieLists) == movieListBytes(d); }, 0, 3},
    };
  }
  std::vector<Measured> measured = {
      {"rebuild", [&s] { return rebuildAsProgram(s) == s.rebuildStatus; }, 0, 3},
      {"rebuild_in_process", [&s] { return rebuildInProcess(s.rebuilt.path) == s.rebuildLastLine; }, 0, 3},
      {"floor_pread9_in_process",
       [&d] { return walkWithReads(d.path, d.movieLists).completeChunks == d.completeChunks; }, 0, 3},
      {"floor_mmap_in_process", [&d] { return walkMapped(d.path, d.movieLists).completeChunks == d.completeChunks; },
       0, 3},
      {"floor_buffered_in_process",
       [&d] { return walkBuffered(d.path, d.movieLists).completeChunks == d.completeChunks; }, 0, 3},
      {"floor_buffered512_in_process",
       [&d] { return walkBuffered(d.path, d.movieLists, std::size_t{512} << 10).completeChunks == d.completeChunks; },
       0, 3},
      {"read_movie_list", [&d] { return readMovieLists(d.path, d.movieLists) == movieListBytes(d); }, 0, 3},
  };
  // The same walkers as programs of their own, start-up included, beside the command line's rebuild.
  for (const char* walker : kFloorWalkers) {
    measured.push_back({std::string("floor_") + walker, floorAsProgram(s, walker), 0, 3});
  }
  // Re-muxing 4 GiB would take longer than all the rest and twice the space.
  if (s.kind == "avi2") return measured;
  // Re-muxing takes seconds a run: few runs.
  measured.push_back(
      {"ffmpeg_copy",
       [&s] {
         const std::string copy = s.folder + "/remuxed.avi";
         const bool done = runQuietly({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", s.download.path, "-c", "copy",
                                       "-f", "avi", copy},
                                      s.folder) == 0;
         std::filesystem::remove(copy);
         return done;
       },
       2, 1});
  return measured;
}

// All warm runs first, then all cold ones, since a cold run leaves the cache empty behind it.
void registerAll(const std::deque<Setting>& settings, bool cold) {
  for (const Setting& s : settings) {
    for (const Measured& m : measuredSteps(s)) registerWarm(m.name, s, m.step, m.warmIterations);
  }
  if (!cold) return;
  for (const Setting& s : settings) {
    for (const Measured& m : measuredSteps(s)) registerCold(m.name, s, m.step, m.coldIterations);
  }
}

std::string option(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, name.size()) == name) return std::string(arg.substr(name.size()));
  }
  return {};
}


// The 1 GiB download cut inside its last chunk, and the same movie created at full size with its
// last quarter unwritten: zeros written out, or a hole.
bool addAvi1Settings(std::deque<Setting>& settings, const std::string& sample, const std::string& folder) {
  Setting& cut = settings.emplace_back();
  cut.kind = "dense";
  cut.folder = folder;
  cut.download = makeBigMovie(sample, folder + "/download.avi", {});
  cut.rebuilt = makeBigMovie(sample, folder + "/rebuilt.avi", {});
  if (rebuildAsProgram(cut) != 0) {
    std::cerr << "the first rebuild failed\n";
    return false;
  }
  std::int64_t fullLength = 0;
  for (const bool hole : {false, true}) {
    Setting& fullSize = settings.emplace_back();
    fullSize.kind = hole ? "full_size_sparse" : "full_size";
    fullSize.folder = folder;
    fullSize.download = makeBigMovie(sample, folder + (hole ? "/full-size-sparse.avi" : "/full-size.avi"),
                                     {.unwrittenTail = 0.25, .unwrittenAsHole = hole});
    if (!inspectInProcess(fullSize.download.path)) {
      std::cerr << "the full-size download was not read as one with an unwritten tail\n";
      return false;
    }
    fullLength = fullSize.download.length;
  }
  const BigMovie& movie = cut.download;
  std::printf("Movie: %lld chunks, %lld bytes declared, cut inside the last chunk at byte %lld; "
              "the same at full size, %lld bytes, its last quarter zeros or a hole\n",
              static_cast<long long>(movie.chunks), static_cast<long long>(movie.movieLists.front().size),
              static_cast<long long>(movie.length), static_cast<long long>(fullLength));
  return true;
}

// A download of an AVI 2.0 movie of about 5 GiB that stopped inside a chunk of its last form, a
// little over 4 GiB in. The rebuild's outcome is taken from its first run: until the engine repairs
// such files, the timed steps are its refusal.
bool addAvi2Setting(std::deque<Setting>& settings, const std::string& sample, const std::string& folder) {
  Setting& s = settings.emplace_back();
  s.kind = "avi2";
  s.folder = folder;
  const BigOdmlShape shape;
  s.download = makeBigOdmlMovie(sample, folder + "/download-avi2.avi", shape).file;
  s.rebuilt = makeBigOdmlMovie(sample, folder + "/rebuilt-avi2.avi", shape).file;
  s.rebuildStatus = rebuildAsProgram(s);
  s.rebuildLastLine = rebuildInProcess(s.rebuilt.path);
  const bool repaired = s.rebuildStatus == 0 && s.rebuildLastLine == sembrik::messages::kDone;
  const bool refused = s.rebuildStatus == 1 && s.rebuildLastLine != sembrik::messages::kDone;
  if (!repaired && !refused) {
    std::cerr << "the first rebuild of the AVI 2.0 download failed: exit status " << s.rebuildStatus << ", last line '"
              << s.rebuildLastLine << "'\n";
    return false;
  }
  const BigMovie& movie = s.download;
  std::printf("AVI 2.0 movie: %d RIFF forms, %lld chunks in their movie lists (an index chunk per stream and form "
              "included); the download ends inside a chunk of form %zu at byte %lld, behind %lld complete chunks\n",
              shape.forms, static_cast<long long>(movie.chunks), movie.movieLists.size(),
              static_cast<long long>(movie.length), static_cast<long long>(movie.completeChunks));
  if (refused) {
    std::printf("The rebuild refuses this download (\"%s\"): its figures time the refusal, and its ratios mean "
                "nothing.\n",
                s.rebuildLastLine.c_str());
  }
  return true;
}

}  // namespace
}  // namespace sembrik::bench

int main(int argc, char** argv) {
  using namespace sembrik::bench;
  benchmark::Initialize(&argc, argv);
  const std::string sample = option(argc, argv, "--sample=");
  const std::string folder = option(argc, argv, "--folder=");
  const std::string section = option(argc, argv, "--section=");
  if (sample.empty() || folder.empty() || (!section.empty() && section != "avi1" && section != "avi2")) {
    std::cerr << "usage: sembrik_bench --sample=SMALL.avi --folder=DIR [--section=avi1|avi2] [benchmark flags]\n";
    return 64;
  }

  // The rebuild keeps its temporary index in the current folder.
  std::filesystem::current_path(folder);
  // Held in place: the registered steps keep references into them.
  std::deque<Setting> settings;
  if (section != "avi2" && !addAvi1Settings(settings, sample, folder)) return 1;
  if (section != "avi1" && !addAvi2Setting(settings, sample, folder)) return 1;

  const bool cold = dropPageCache();
  if (!cold) std::printf("The page cache cannot be dropped here: cold runs left out.\n");
  registerAll(settings, cold);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const Setting& s : settings) {
    if (s.kind == "dense" || s.kind == "avi2") printPairedFloors(s);
  }
  return 0;
}
