// Rebuild speed on a large partial download, side by side with the least any rebuild must do
// and with re-muxing by ffmpeg; warm, and with the page cache dropped where that is allowed.
//
//   sembrik_bench --sample=SMALL.avi --folder=DIR [Google Benchmark flags]
//
// DIR receives three large files (about 3 GB on disk, 1 GiB more while ffmpeg
// re-muxes); bench/run.sh does it all.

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

struct Setting {
  BigMovie download;  // as the download stopped; walked and re-muxed
  BigMovie rebuilt;   // the same, rebuilt once; each timed rebuild rebuilds it again
  BigMovie fullSize;  // created at full size, its last quarter zeros never written over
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

// What a rebuild reads of a full-size download, without changing it: the walk, the search for
// written data behind the unwritten tail, the key-frame reads.
bool inspectInProcess(const std::string& path) {
  static const auto work = std::make_unique<sembrik::TIndexWork>();
  const sembrik::MovieReport report = sembrik::InspectMovie(*work, path);
  return report.verdict == sembrik::MovieReport::Verdict::Inspected && report.unwritten.gaps == 1;
}

// Reads both files whole, so that a warm figure never pays for a cold start.
void warmUp(const Setting& s) {
  for (const BigMovie* movie : {&s.download, &s.rebuilt, &s.fullSize}) readMovieList(movie->path, 0, movie->length);
}

void registerWarm(const std::string& name, const Setting& s, Step step, int iterations) {
  auto* bench = benchmark::RegisterBenchmark(("warm/" + name).c_str(), [&s, step](benchmark::State& state) {
    warmUp(s);
    for (auto _ : state) {
      if (!step()) state.SkipWithError("the step failed");
    }
  });
  bench->Unit(benchmark::kMillisecond)->UseRealTime();
  if (iterations > 0) {
    bench->Iterations(iterations);
  } else {
    bench->Repetitions(5)->DisplayAggregatesOnly(true);  // the median goes into the ratios
  }
}

void registerCold(const std::string& name, Step step, int iterations) {
  benchmark::RegisterBenchmark(("cold/" + name).c_str(), [step](benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      dropPageCache();
      state.ResumeTiming();
      if (!step()) state.SkipWithError("the step failed");
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
}

struct Measured {
  std::string name;
  Step step;
  int warmIterations;  // 0: as many as Google Benchmark wants
  int coldIterations;
};

// All warm runs first, then all cold ones, since a cold run leaves the cache empty behind it.
void registerAll(const Setting& s, bool cold) {
  const BigMovie& d = s.download;
  const BigMovie& f = s.fullSize;
  const std::vector<Measured> measured = {
      {"full_size_check_in_process", [&f] { return inspectInProcess(f.path); }, 0, 3},
      {"full_size_read_movie_list",
       [&f] { return readMovieList(f.path, f.moviBase, f.declaredMoviSize) >= f.declaredMoviSize; }, 0, 3},
      {"rebuild", [&s] { return runQuietly({SEMBRIK_CLI_PATH, "rebuild", s.rebuilt.path}, s.folder) == 0; }, 0, 3},
      {"rebuild_in_process", [&s] { return rebuildInProcess(s.rebuilt.path); }, 0, 3},
      {"floor_pread9",
       [&d] { return walkWithReads(d.path, d.moviBase, d.declaredMoviSize).completeChunks == d.completeChunks; }, 0, 3},
      {"floor_mmap",
       [&d] { return walkMapped(d.path, d.moviBase, d.declaredMoviSize).completeChunks == d.completeChunks; }, 0, 3},
      {"read_movie_list",
       [&d] { return readMovieList(d.path, d.moviBase, d.declaredMoviSize) == d.length - d.moviBase; }, 0, 3},
      {"ffmpeg_copy",
       [&s] {
         const std::string copy = s.folder + "/remuxed.avi";
         const bool done = runQuietly({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", s.download.path, "-c", "copy",
                                       "-f", "avi", copy},
                                      s.folder) == 0;
         std::filesystem::remove(copy);
         return done;
       },
       2, 1},
  };
  for (const Measured& m : measured) registerWarm(m.name, s, m.step, m.warmIterations);
  if (!cold) return;
  for (const Measured& m : measured) registerCold(m.name, m.step, m.coldIterations);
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
  Setting setting;
  setting.folder = folder;
  setting.download = makeBigMovie(sample, folder + "/download.avi", {});
  setting.rebuilt = makeBigMovie(sample, folder + "/rebuilt.avi", {});
  setting.fullSize = makeBigMovie(sample, folder + "/full-size.avi", {.unwrittenTail = 0.25});
  if (runQuietly({SEMBRIK_CLI_PATH, "rebuild", setting.rebuilt.path}, folder) != 0) {
    std::cerr << "the first rebuild failed\n";
    return 1;
  }
  std::printf("Movie: %lld chunks, %lld bytes declared, cut inside the last chunk at byte %lld\n",
              static_cast<long long>(setting.download.chunks), static_cast<long long>(setting.download.declaredMoviSize),
              static_cast<long long>(setting.download.length));

  const bool cold = dropPageCache();
  if (!cold) std::printf("The page cache cannot be dropped here: cold runs left out.\n");
  registerAll(setting, cold);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
