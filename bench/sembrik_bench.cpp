// Rebuild speed on a large partial download, side by side with the least any rebuild must do
// and with re-muxing by ffmpeg, and the walk of the same movie created at full size with an
// unwritten tail against reading its movie list once; warm, and with the page cache dropped
// where that is allowed.
//
//   sembrik_bench --sample=SMALL.avi --folder=DIR [Google Benchmark flags]
//
// DIR receives three files of 1 GiB (1 GiB more while ffmpeg re-muxes); bench/run.sh does it all.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/big_movie.h"
#include "engine/avi/movie_report.h"
#include "engine/index_engine.h"
#include "bench/floor_walkers.h"
#include "bench/quiet_process.h"
#include "bench/ratio_reporter.h"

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

// One kind of file: cut, or created at full size.
struct Setting {
  std::string kind;
  BigMovie download;  // as the download stopped; walked and re-muxed
  BigMovie rebuilt;   // the same, rebuilt once; each timed rebuild rebuilds it again; none at full size
  std::string folder;
};

using Step = std::function<bool()>;

// The log of an in-process rebuild: only whether it ended with " Done." matters.
class LastLine final : public sembrik::MessageLog {
public:
  void insertFirstLine(std::string_view line) override { last_ = line; }
  bool done() const { return last_ == sembrik::messages::kDone; }

private:
  std::string last_;
};

// The engine's rebuild without the command line's process around it, to tell the two costs apart.
bool rebuildInProcess(const std::string& path) {
  static const auto work = std::make_unique<sembrik::TIndexWork>();
  LastLine log;
  sembrik::RebuildIndex(*work, path, log);
  return log.done();
}  // false: the step failed and the figure is void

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
    if (!movie->path.empty()) readMovieList(movie->path, 0, movie->length);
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

std::vector<Measured> measuredSteps(const Setting& s) {
  const BigMovie& d = s.download;
  if (s.kind.starts_with("full_size")) {
    return {
        {"check_in_process", [&d] { return inspectInProcess(d.path); }, 0, 3},
        {"read_movie_list",
         [&d] { return readMovieList(d.path, d.moviBase, d.declaredMoviSize) >= d.declaredMoviSize; }, 0, 3},
    };
  }
  std::vector<Measured> measured = {
      {"rebuild", [&s] { return runQuietly({SEMBRIK_CLI_PATH, "rebuild", s.rebuilt.path}, s.folder) == 0; }, 0, 3},
      {"rebuild_in_process", [&s] { return rebuildInProcess(s.rebuilt.path); }, 0, 3},
      {"floor_pread9_in_process",
       [&d] { return walkWithReads(d.path, d.moviBase, d.declaredMoviSize).completeChunks == d.completeChunks; }, 0, 3},
      {"floor_mmap_in_process",
       [&d] { return walkMapped(d.path, d.moviBase, d.declaredMoviSize).completeChunks == d.completeChunks; }, 0, 3},
      {"floor_buffered_in_process",
       [&d] { return walkBuffered(d.path, d.moviBase, d.declaredMoviSize).completeChunks == d.completeChunks; }, 0, 3},
      {"read_movie_list",
       [&d] { return readMovieList(d.path, d.moviBase, d.declaredMoviSize) == d.length - d.moviBase; }, 0, 3},
  };
  // The same walkers as programs of their own, start-up included, beside the command line's rebuild.
  for (const char* walker : {"pread9", "mmap", "buffered"}) {
    measured.push_back({std::string("floor_") + walker,
                        [&s, walker] {
                          const BigMovie& movie = s.download;
                          return runQuietly({FLOOR_WALK_PATH, walker, movie.path, std::to_string(movie.moviBase),
                                             std::to_string(movie.declaredMoviSize)},
                                            s.folder) == 0;
                        },
                        0, 3});
  }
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
void registerAll(const std::vector<Setting>& settings, bool cold) {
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

}  // namespace
}  // namespace sembrik::bench

int main(int argc, char** argv) {
  using namespace sembrik::bench;
  benchmark::Initialize(&argc, argv);
  const std::string sample = option(argc, argv, "--sample=");
  const std::string folder = option(argc, argv, "--folder=");
  if (sample.empty() || folder.empty()) {
    std::cerr << "usage: sembrik_bench --sample=SMALL.avi --folder=DIR [benchmark flags]\n";
    return 64;
  }

  // The rebuild keeps its temporary index in the current folder.
  std::filesystem::current_path(folder);
  // Held in place: the registered steps keep references into them.
  std::vector<Setting> settings(3);
  Setting& cut = settings[0];
  cut.kind = "dense";
  cut.folder = folder;
  cut.download = makeBigMovie(sample, folder + "/download.avi", {});
  cut.rebuilt = makeBigMovie(sample, folder + "/rebuilt.avi", {});
  if (runQuietly({SEMBRIK_CLI_PATH, "rebuild", cut.rebuilt.path}, folder) != 0) {
    std::cerr << "the first rebuild failed\n";
    return 1;
  }
  // At full size, its last quarter unwritten: zeros written out, or a hole.
  for (const bool hole : {false, true}) {
    Setting& fullSize = settings[hole ? 2 : 1];
    fullSize.kind = hole ? "full_size_sparse" : "full_size";
    fullSize.folder = folder;
    fullSize.download = makeBigMovie(sample, folder + (hole ? "/full-size-sparse.avi" : "/full-size.avi"),
                                     {.unwrittenTail = 0.25, .unwrittenAsHole = hole});
    if (!inspectInProcess(fullSize.download.path)) {
      std::cerr << "the full-size download was not read as one with an unwritten tail\n";
      return 1;
    }
  }
  const BigMovie& movie = cut.download;
  std::printf("Movie: %lld chunks, %lld bytes declared, cut inside the last chunk at byte %lld; "
              "the same at full size, %lld bytes, its last quarter zeros or a hole\n",
              static_cast<long long>(movie.chunks), static_cast<long long>(movie.declaredMoviSize),
              static_cast<long long>(movie.length), static_cast<long long>(settings[1].download.length));

  const bool cold = dropPageCache();
  if (!cold) std::printf("The page cache cannot be dropped here: cold runs left out.\n");
  registerAll(settings, cold);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
