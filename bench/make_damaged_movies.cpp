// The movies the damage section of bench/run.sh times, written into FOLDER:
//
//   make_damaged_movies SAMPLE FOLDER
//
// undamaged.avi: a partial download of 1.1 GB (the big movie of the first section, scaled up);
// damaged.avi: the same bytes with a hundred stretches of random bytes written over them, evenly
// spread and of 333 bytes to 200 KiB; random.avi: the sample's headers and a movie list of 1 GiB of
// random bytes, in which no chunk can be found. Prints "random-movi BASE SIZE" for the floor reader.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/big_movie.h"
#include "bench/riff_bytes.h"
#include "tests/movies/avi_layout.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace sembrik::bench;

constexpr unsigned kSeed = 27;

void overwriteStretches(const std::string& path, const MovieList& list) {
  constexpr int kStretches = 100;
  constexpr std::array<std::int64_t, 5> kLengths = {333, 1024, 37 * 1024, 100 * 1024, 200 * 1024};
  std::mt19937 generator(kSeed);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (int i = 0; i < kStretches; ++i) {
    std::string noise(static_cast<std::size_t>(kLengths[static_cast<std::size_t>(i) % kLengths.size()]), '\0');
    for (char& byte : noise) byte = static_cast<char>(generator());
    file.seekp(list.base + 4 + (2 * i + 1) * (list.size - 4) / (2 * kStretches));
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  if (!file) throw std::runtime_error("cannot damage " + path);
}

void writeRandomMovie(const std::string& sample, const std::string& path, std::int64_t movieBytes) {
  const Bytes small = sembrik::test::readFile(sample);
  const std::int64_t base = sembrik::test::readMovieLayout(small).moviBase;
  Bytes header(small.begin(), small.begin() + base + 4);
  putLe(header, 4, static_cast<std::uint64_t>(base + movieBytes), 4);
  putLe(header, static_cast<std::size_t>(base - 4), static_cast<std::uint64_t>(movieBytes + 4), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  std::mt19937_64 generator(kSeed);
  std::vector<std::uint64_t> block((std::size_t{1} << 20) / sizeof(std::uint64_t));
  for (std::int64_t written = 0; written < movieBytes; written += static_cast<std::int64_t>(block.size() * 8)) {
    std::generate(block.begin(), block.end(), std::ref(generator));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  std::printf("random-movi %lld %lld\n", static_cast<long long>(base), static_cast<long long>(movieBytes + 4));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_damaged_movies SAMPLE FOLDER\n");
    return 64;
  }
  const std::string sample = argv[1];
  const std::filesystem::path folder = argv[2];
  const std::string undamaged = (folder / "undamaged.avi").string();
  const std::string damaged = (folder / "damaged.avi").string();
  const BigMovie movie = makeBigMovie(sample, undamaged, {175000, 1'100'000'000, 0, false});
  std::filesystem::copy_file(undamaged, damaged, std::filesystem::copy_options::overwrite_existing);
  overwriteStretches(damaged, movie.movieLists.front());
  writeRandomMovie(sample, (folder / "random.avi").string(), std::int64_t{1} << 30);
  return 0;
}
