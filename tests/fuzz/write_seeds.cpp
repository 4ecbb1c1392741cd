// Writes the seed files of the fuzzer into the folder given: small AVI files of every shape the
// engine's tests know, so that the fuzzer starts from real structure instead of noise.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/open_dml_movie.h"
#include "tests/support/avi_bytes.h"
#include "tests/support/operation_run.h"
#include "tests/support/scratch_dir.h"

using namespace sembrik::test;

namespace {

std::vector<std::pair<std::string, Bytes>> seeds() {
  const Bytes key = chunk("00dc", raw({9, 1, 2, 3, 4}));
  const Bytes audio = chunk("01wb", raw({0xFF, 0xFB, 0x90, 0x00}));
  const Bytes two = join({key, audio});
  const Bytes headers = list("hdrl", join({chunk("avih", zeros(56)),
                                           list("strl", join({chunk("strh", join({text("vids"), text("H264"), zeros(48)})),
                                                              chunk("strf", zeros(40))}))}));
  const Bytes counted = riffAvi(join({list("hdrl", join({mainHeader(9), countedStreamList("vids", 9, 0),
                                                         countedStreamList("auds", 40, 2), openDmlList(9)})),
                                     text("LIST"), le32(100), text("movi"), two, chunkHeader("00dc", 20), raw({1, 2, 3})}));
  const Bytes cutInsideData = join({movieHead(5000), two, chunkHeader("00dc", 4000), zeros(40)});
  const Bytes fullSize = join({movieHead(4 + 20008 + 12724 + 2016 + 16384), chunk("00dc", Bytes(20000, 9)), zeros(12724),
                               chunk("01wb", Bytes(1000, 0x22)), chunk("00dc", Bytes(1000, 0x33)), zeros(16384)});
  // A rebuild stopped while it appended: "SBRK" and the download's size in place of "AVI LIST",
  // half of what it appends behind.
  const Bytes rebuiltCut = runOn(Operation::Rebuild, cutInsideData).file;
  Bytes marked = join({cutInsideData, Bytes(rebuiltCut.begin() + std::ssize(cutInsideData),
                                            rebuiltCut.begin() + (std::ssize(cutInsideData) + std::ssize(rebuiltCut)) / 2)});
  const Bytes mark = join({text("SBRK"), le32(static_cast<std::int32_t>(cutInsideData.size()))});
  std::copy(mark.begin(), mark.end(), marked.begin() + 8);
  // Created at full size: the movie list declared to hold all of the file's movie data.
  const auto declaredWhole = [](const Bytes& movieData) {
    return join({movieHead(4 + static_cast<std::int32_t>(movieData.size())), movieData});
  };
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 2, .framesPerForm = 3, .audio = true});
  const auto openDmlCut = [&](std::int64_t at) { return Bytes(movie.bytes.begin(), movie.bytes.begin() + at); };
  Bytes endsInZeros(16000, 0x44);
  std::fill(endsInZeros.end() - 600, endsInZeros.end(), 0);
  return {
      {"counts-claim-more", counted},
      {"rebuilt-keeping-a-cut-download", rebuiltCut},
      {"rebuilt-keeping-a-full-size-download", runOn(Operation::Rebuild, fullSize).file},
      {"rebuild-stopped-while-appending", marked},
      // Created at full size: a chunk whose data ends in zeros that run on into unwritten space.
      {"chunk-ending-in-zeros-before-unwritten-space",
       declaredWhole(join({two, chunk("00dc", endsInZeros), zeros(16384)}))},
      // Created at full size: a written piece inside a chunk behind a gap, no chunk header in it.
      {"written-piece-behind-a-gap",
       declaredWhole(join({two, zeros(16384), Bytes(16384, 0x77), zeros(16384)}))},
      {"rebuilt-with-restore-record", runOn(Operation::Rebuild, counted).file},
      {"worked-case", join({movieHead(100), two, chunkHeader("00dc", 20), raw({1, 2, 3})})},
      {"complete-with-index", join({movieHead(30), two, idx1({{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}})})},
      {"cut-inside-data", cutInsideData},
      {"no-complete-chunk", join({movieHead(5000), chunkHeader("00dc", 50), raw({9, 1})})},
      {"size-never-filled-in", join({movieHead(0), two, chunkHeader("00dc", 90), zeros(3)})},
      {"ends-at-chunk-boundary", join({movieHead(5000), two})},
      {"empty-chunks", join({movieHead(100), chunkHeader("JUNK", 0), audio, chunkHeader("JUNK", 0), chunkHeader("00dc", 9)})},
      {"nested-list", join({movieHead(100), list("rec ", two), zeros(5)})},
      {"negative-size", join({movieHead(100), key, chunkHeader("01wb", -8), zeros(20)})},
      {"junk-before-movie-list", riffAvi(join({headers, chunk("JUNK", zeros(9)), list("movi", two), idx1({})}))},
      {"junk-and-rec-list-behind-the-declared-end",
       join({movieHead(18), key, chunk("JUNK", zeros(2)), audio, list("rec ", two), idx1({{"00dc", 0x10, 4, 5}})})},
      {"open-dml-cut-in-the-second-form", openDmlCut(movie.chunks.back().position + 5)},
      {"open-dml-cut-in-a-form-header", openDmlCut(movie.formStarts[1] + 17)},
      {"open-dml-cut-in-the-first-form", openDmlCut(movie.chunks[3].position + 2)},
      {"open-dml-rebuilt", runOn(Operation::Rebuild, openDmlCut(movie.chunks.back().position + 5)).file},
      {"open-dml-finished", movie.bytes},
      {"two-riff-forms", join({riffAvi(list("movi", two)), text("RIFF"), le32(12), text("AVIXLIST"), le32(4)})},
      // Created at full size: unwritten space to the 32 KiB grid point, two chunks, an unwritten tail.
      {"full-size-with-gaps", fullSize},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 64;
  }
  std::filesystem::create_directories(argv[1]);
  for (const auto& [name, bytes] : seeds()) writeFile((std::filesystem::path(argv[1]) / name).string(), bytes);
  return 0;
}
