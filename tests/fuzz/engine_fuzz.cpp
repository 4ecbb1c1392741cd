// Feeds arbitrary bytes, as an AVI file, to the dry run, the rebuild and the strip. Besides
// crashes and sanitizer reports it stops on any broken promise of the engine: a gap of unwritten
// space that the dry run counts without a byte in it, a file changed by a run that did not
// finish, a temporary index left behind, a dry run that foretold another result, a second
// rebuild that changes a rebuilt file, a rebuild that writes its index over movie data a
// continued download appended behind the declared end of the movie list, a strip that cuts
// anywhere but at the end of the movie list or of such appended data. Movie data are a stream's
// chunks, JUNK chunks and rec lists.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/index_engine.h"
#include "engine/avi/movie_report.h"
#include "engine/avi/restore_record.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using test::Bytes;

const std::string kMovie = "movie.avi";

void require(bool promise, const char* what) {
  if (promise) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  abort();
}

bool temporaryIndexLeft() { return std::filesystem::exists(kTemporaryIndexName); }

bool endsDone(const test::RecordingLog& log) { return !log.lines.empty() && log.lines.front() == messages::kDone; }

std::int32_t fileInteger(const Bytes& file, std::size_t at) {
  return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                   static_cast<std::uint32_t>(file[at + 3]) << 24);
}

template <typename Operation>
bool runs(Operation operation) {
  try {
    operation();
    return true;
  } catch (const IoError&) {
    return false;
  }
}

// The dry run must foretell exactly what the rebuild then does.
void checkForetold(const MovieReport& report, const TIndexWork& work, const Bytes& rebuilt) {
  require(report.verdict == MovieReport::Verdict::Inspected, "dry run refused a file the rebuild took");
  require(report.newMoviSize == work.MoviSize, "dry run foretold another movie list size");
  require(report.completeChunks == work.EntryCount, "dry run foretold another entry count");
  const auto indexStart = static_cast<std::size_t>(work.MoviBase) + static_cast<std::size_t>(work.MoviSize);
  require(static_cast<std::int64_t>(rebuilt.size()) ==
              static_cast<std::int64_t>(indexStart) + report.indexSize + report.recordSize,
          "the file does not end right behind an index and a record of the foretold sizes");
  for (const MovieReport::HeaderCount& count : report.headerCounts) {
    require(static_cast<std::uint32_t>(fileInteger(rebuilt, static_cast<std::size_t>(count.offset))) == count.afterRebuild,
            "a header count differs from the one foretold");
  }
  require(fileInteger(rebuilt, static_cast<std::size_t>(work.MoviBase) - 4) == work.MoviSize,
          "movie list size field not written");
}

bool isStreamChunkId(const std::uint8_t* id) {
  const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  const auto letter = [](std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return (digit(id[0]) && digit(id[1]) && letter(id[2]) && letter(id[3])) ||
         (id[0] == 'i' && id[1] == 'x' && digit(id[2]) && digit(id[3]));
}

bool spells(const Bytes& file, std::int64_t at, const char (&code)[5]) {
  return std::equal(code, code + 4, file.begin() + at);
}

enum class MovieData { No, WholeHeader, ListCutShort };

// What starts at position: a chunk of movie data with its whole header (a rec list's with its
// type), a LIST whose header ends before its type, or no movie data.
MovieData movieDataAt(const Bytes& file, std::int64_t at) {
  const auto left = static_cast<std::int64_t>(file.size()) - at;
  if (left < 8) return MovieData::No;
  if (isStreamChunkId(&file[static_cast<std::size_t>(at)]) || spells(file, at, "JUNK")) return MovieData::WholeHeader;
  const std::int32_t size = fileInteger(file, static_cast<std::size_t>(at) + 4);
  if (!spells(file, at, "LIST") || (size >= 0 && size < 4)) return MovieData::No;
  if (left < 12) return MovieData::ListCutShort;
  return spells(file, at + 8, "rec ") ? MovieData::WholeHeader : MovieData::No;
}

std::int64_t chunkEnd(const Bytes& file, std::int64_t at) {
  const std::int32_t size = fileInteger(file, static_cast<std::size_t>(at) + 4);
  return at + 8 + std::int64_t{size} + (size & 1);
}

// True when [from, to) holds nothing but whole chunks of movie data: what a continued download
// appends behind the declared end of the movie list, which a strip keeps.
bool onlyMovieData(const Bytes& file, std::int64_t from, std::int64_t to) {
  while (from < to) {
    if (movieDataAt(file, from) != MovieData::WholeHeader || fileInteger(file, static_cast<std::size_t>(from) + 4) < 0) {
      return false;
    }
    from = chunkEnd(file, from);
  }
  return from == to;
}

// The restore record the file ends in, as the strip finds it.
std::optional<RestoreRecord> restoreRecordIn(TIndexWork& work) {
  std::optional<RestoreRecord> record;
  work.SourceFile.bind(kMovie);
  if (work.SourceFile.openForReading() != 0) return record;
  runs([&] {
    if (FindMovieList(work)) record = FindRestoreRecord(work.SourceFile, work.MoviBase);
  });
  work.SourceFile.closeQuietly();
  return record;
}

// What a strip must leave of a file with a restore record: its bytes to the index, with the
// recorded originals back in place.
Bytes restored(const Bytes& file, const RestoreRecord& record) {
  Bytes bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(record.indexPosition));
  for (const RestoreRecord::Field& field : record.fields) {
    for (int i = 0; i < 4; ++i) {
      bytes.at(static_cast<std::size_t>(field.offset) + i) = static_cast<std::uint8_t>(field.original >> (8 * i));
    }
  }
  return bytes;
}

// Movie data where the rebuild put its index that the rebuild would have had to walk: a complete
// chunk with data, or one whose negative size must have stopped it unchanged.
bool walkableMovieDataAt(const Bytes& file, std::int64_t at) {
  if (movieDataAt(file, at) != MovieData::WholeHeader) return false;
  const std::int32_t size = fileInteger(file, static_cast<std::size_t>(at) + 4);
  return size < 0 || (size > 0 && chunkEnd(file, at) <= static_cast<std::int64_t>(file.size()));
}

void checkIndexBehindAppendedData(const TIndexWork& work, const Bytes& input) {
  const std::int32_t declared = fileInteger(input, static_cast<std::size_t>(work.MoviBase) - 4);
  if (declared < 4) return;
  const std::int64_t indexStart = std::int64_t{work.MoviBase} + work.MoviSize;
  require(indexStart < std::int64_t{work.MoviBase} + declared || !walkableMovieDataAt(input, indexStart),
          "rebuild wrote its index over movie data behind the declared end of the movie list");
}

// Returns the file the strip left.
Bytes checkStrip(TIndexWork& work, const Bytes& before) {
  const std::optional<RestoreRecord> record = restoreRecordIn(work);
  test::RecordingLog log;
  const bool finished = runs([&] { StripIndex(work, kMovie, log); });
  const Bytes after = test::readFile(kMovie);
  if (!finished || !endsDone(log)) {
    require(after == before, "a strip that did not finish changed the file");
    return after;
  }
  if (record) {
    require(after == restored(before, *record), "strip did not put back what the record holds, or cut elsewhere");
    return after;
  }
  const auto cut = static_cast<std::int64_t>(after.size());
  require(onlyMovieData(before, std::int64_t{work.MoviBase} + work.MoviSize, cut),
          "strip did not cut at the end of the movie list or of the movie data behind it");
  require(movieDataAt(before, cut) == MovieData::No, "strip cut away movie data");
  require(std::equal(after.begin(), after.end(), before.begin()), "strip changed bytes it kept");
  return after;
}

void fuzzOne(const Bytes& input) {
  // One working state per input, as in a fresh window; its copy buffer is too big for the stack.
  const auto work = std::make_unique<TIndexWork>();

  test::writeFile(kMovie, input);
  const bool inputHasRecord = restoreRecordIn(*work).has_value();
  MovieReport report;
  const bool inspected = runs([&] { report = InspectMovie(*work, kMovie); });
  require(test::readFile(kMovie) == input, "dry run changed the file");
  require(report.unwritten.bytes >= report.unwritten.gaps && report.unwritten.writtenRegions <= report.unwritten.gaps + 1,
          "dry run counted a gap of unwritten space without a byte, or a written region behind no gap");

  test::RecordingLog log;
  const bool finished = runs([&] { RebuildIndex(*work, kMovie, log); });
  require(!temporaryIndexLeft(), "temporary index left behind");
  const Bytes rebuilt = test::readFile(kMovie);
  if (!finished || !endsDone(log)) {
    require(rebuilt == input, "a rebuild that did not finish changed the file");
    checkStrip(*work, input);
    return;
  }
  require(inspected, "dry run raised on a file the rebuild took");
  checkForetold(report, *work, rebuilt);
  checkIndexBehindAppendedData(*work, input);

  test::RecordingLog again;
  runs([&] { RebuildIndex(*work, kMovie, again); });
  require(endsDone(again), "a rebuilt file could not be rebuilt again");
  const Bytes rebuiltAgain = test::readFile(kMovie);
  require(rebuiltAgain == rebuilt, "a second rebuild changed a rebuilt file");

  const Bytes stripped = checkStrip(*work, rebuiltAgain);
  if (report.recordSize > 0 && !inputHasRecord) {
    require(stripped.size() <= input.size() && std::equal(stripped.begin(), stripped.end(), input.begin()),
            "rebuild and strip did not give the input back up to the cut");
  }
}

}  // namespace
}  // namespace sembrik

// Every input is written to a file in a private folder, which is the current directory while
// the input runs, since the rebuild keeps its temporary index there. Outside it the fuzzer's own
// folder is current, where it finds its corpus and leaves what it found.
namespace {
std::string fuzzFolder;
int fuzzerFolder = -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Each input rewrites and cuts files; in memory that costs no waiting for a disk.
  std::error_code unknown;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", unknown) ? "/dev/shm" : std::filesystem::temp_directory_path();
  fuzzFolder = (base / "sembrik-fuzz-XXXXXX").string();
  fuzzerFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mkdtemp(fuzzFolder.data()) == nullptr || fuzzerFolder < 0) {
    std::perror("sembrik fuzz folder");
    abort();
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(fuzzFolder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(fuzzFolder.c_str()) != 0) abort();
  sembrik::fuzzOne(sembrik::test::Bytes(data, data + size));
  if (fchdir(fuzzerFolder) != 0) abort();
  return 0;
}
