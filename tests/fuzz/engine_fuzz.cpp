// Feeds arbitrary bytes, as an AVI file, to the dry run, the rebuild and the strip. Besides
// crashes and sanitizer reports it stops on any broken promise of the engine: a gap of unwritten
// space that the dry run counts without a byte in it, a file changed by a run that did not finish
// (beyond cutting back a stopped rebuild or putting back a restore record), a temporary index left
// behind, a dry run that foretold another result, a second rebuild that changes a rebuilt file, a
// rebuild that writes its index over movie data a continued download appended behind the declared
// end of the movie list, a strip that cuts anywhere but at the end of the movie list or of such
// appended data; and for every file a rebuild changes: a strip that does not give the download
// back byte for byte, size included, and a rebuild stopped while it appended that, run again,
// gives another result; an index entry inside a hidden stretch, or naming an id no movie list
// holds. Movie data are a stream's chunks, JUNK chunks and rec lists.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/movie_list.h"
#include "engine/avi/walk/damaged_stretch.h"
#include "engine/avi/source_file.h"
#include "engine/codecs/stream_headers.h"
#include "engine/io/file_slot.h"
#include "engine/index_engine.h"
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

// An AVI 2.0 file: the dry run must foretell the file's size and counts, and the last form must
// end with the file, where its standard indexes and the record stand.
void checkForetoldOpenDml(const MovieReport& report, const Bytes& input, const Bytes& rebuilt) {
  if (report.rebuildChangesNothing) {
    require(rebuilt == input, "a rebuild changed a file the dry run said it would not");
    return;
  }
  require(static_cast<std::int64_t>(rebuilt.size()) == report.fileSizeAfter, "dry run foretold another file size");
  for (const MovieReport::HeaderCount& count : report.headerCounts) {
    require(static_cast<std::uint32_t>(fileInteger(rebuilt, static_cast<std::size_t>(count.offset))) == count.afterRebuild,
            "a header count differs from the one foretold");
  }
  const auto lastForm = static_cast<std::size_t>(report.formStarts.back());
  require(static_cast<std::int64_t>(lastForm) + 8 + std::int64_t{static_cast<std::uint32_t>(fileInteger(rebuilt, lastForm + 4))} ==
              static_cast<std::int64_t>(rebuilt.size()),
          "the last RIFF form does not end with the file");
}

// The dry run must foretell exactly what the rebuild then does.
void checkForetold(const MovieReport& report, const TIndexWork& work, const Bytes& rebuilt) {
  require(report.verdict == MovieReport::Verdict::Inspected, "dry run refused a file the rebuild took");
  require(report.newMoviSize == work.RebuiltMoviSize, "dry run foretold another movie list size");
  require(report.completeChunks == work.EntryCount, "dry run foretold another entry count");
  const auto indexStart = static_cast<std::size_t>(work.MoviBase) + static_cast<std::size_t>(work.RebuiltMoviSize);
  require(static_cast<std::int64_t>(rebuilt.size()) ==
              static_cast<std::int64_t>(indexStart) + report.indexSize + report.recordSize,
          "the file does not end right behind an index and a record of the foretold sizes");
  for (const MovieReport::HeaderCount& count : report.headerCounts) {
    require(static_cast<std::uint32_t>(fileInteger(rebuilt, static_cast<std::size_t>(count.offset))) == count.afterRebuild,
            "a header count differs from the one foretold");
  }
  require(fileInteger(rebuilt, static_cast<std::size_t>(work.MoviBase) - 4) == work.RebuiltMoviSize,
          "movie list size field not written");
  // Players look for the index inside the RIFF form only.
  require(8 + std::int64_t{static_cast<std::uint32_t>(fileInteger(rebuilt, 4))} >= static_cast<std::int64_t>(rebuilt.size()),
          "the RIFF form ends before the index or its record");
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
    if (LocateMovieList(work)) record = FindRestoreRecord(work.SourceFile, work.MoviBase);
  });
  work.SourceFile.closeQuietly();
  return record;
}

// What a strip must leave of a file with a restore record: the recorded originals back in
// place, cut at the download's end.
Bytes restored(const Bytes& file, const RestoreRecord& record) {
  Bytes bytes = file;
  for (const RestoreRecord::Field& field : record.fields) {
    const auto at = static_cast<std::size_t>(field.offset);
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(field.original >> (8 * i));
  }
  bytes.resize(static_cast<std::size_t>(record.downloadEnd));
  return bytes;
}

constexpr std::size_t kMarkAt = 8;

// Behind the download a stopped rebuild leaves nothing, or up to 8 zero bytes (the rest of a JUNK
// header hiding fewer than 8, and a pad byte behind a chunk damage left at an odd offset) and the
// header of an idx1 or of a standard index (ix##), of which a write cut short may have left only
// the first bytes at the file's end.
bool endsAsAStoppedRebuild(const Bytes& file, std::size_t end) {
  std::size_t at = end;
  while (at < file.size() && at - end < 8 && file[at] == 0) ++at;
  const std::size_t left = std::min<std::size_t>(file.size() - at, 4);
  const auto index = file.begin() + static_cast<std::ptrdiff_t>(at);
  const auto standardIndexByte = [&](std::size_t i) { return i < 2 ? index[i] == "ix"[i] : index[i] >= '0' && index[i] <= '9'; };
  bool standardIndex = true;
  for (std::size_t i = 0; i < left; ++i) standardIndex = standardIndex && standardIndexByte(i);
  return (left == 4 || at + left == file.size()) &&
         (standardIndex || std::equal(index, index + static_cast<std::ptrdiff_t>(left), "idx1"));
}

// A stopped rebuild leaves "SBRK" and the low 32 bits of the download's size in place of
// "AVI LIST", all that the operations check of a file's start; every input here is far shorter
// than 4 GiB.
std::optional<std::size_t> markedDownloadEnd(const Bytes& file) {
  if (file.size() < kMarkAt + 8 || !spells(file, kMarkAt, "SBRK")) return {};
  const auto end = static_cast<std::uint32_t>(fileInteger(file, kMarkAt + 4));
  if (end < kMarkAt + 8 || end > file.size() || !endsAsAStoppedRebuild(file, end)) return {};
  return end;
}

// The file as a rebuild left it when stopped while it appended: the download, marked, with the
// first bytes of what it appends behind: zeros up to its index, then the index and the record.
Bytes markedWhileAppending(const Bytes& download, const Bytes& rebuilt, std::size_t indexStart, std::size_t appended) {
  Bytes file = download;
  const auto end = static_cast<std::uint32_t>(download.size());
  const std::uint8_t mark[8] = {'S', 'B', 'R', 'K', static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(end >> 8),
                                static_cast<std::uint8_t>(end >> 16), static_cast<std::uint8_t>(end >> 24)};
  std::copy(std::begin(mark), std::end(mark), file.begin() + kMarkAt);
  file.resize(indexStart, 0);
  file.insert(file.end(), rebuilt.begin() + static_cast<std::ptrdiff_t>(indexStart), rebuilt.end());
  file.resize(download.size() + appended);
  return file;
}

// A marked file cut back to the download, as any operation first does with it.
Bytes unmarked(const Bytes& file, std::size_t downloadEnd) {
  Bytes bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(downloadEnd));
  const char* const signature = "AVI LIST";
  std::copy(signature, signature + 8, bytes.begin() + kMarkAt);
  return bytes;
}

// What an operation takes as the download: a marked file cut back, a file with a restore record
// given back as the strip gives it.
struct Download {
  Bytes recovered;  // the file once any mark is undone
  Bytes bytes;      // and once any record is put back
  bool hasRecord = false;
};

Download downloadIn(TIndexWork& work, const Bytes& file) {
  Download download;
  const std::optional<std::size_t> markedEnd = markedDownloadEnd(file);
  download.recovered = markedEnd ? unmarked(file, *markedEnd) : file;
  test::writeFile(kMovie, download.recovered);
  const std::optional<RestoreRecord> record = restoreRecordIn(work);
  download.hasRecord = record.has_value();
  download.bytes = record ? restored(download.recovered, *record) : download.recovered;
  test::writeFile(kMovie, file);
  return download;
}

// Movie data where the rebuild put its index that the rebuild would have had to walk: a complete
// chunk with data, or one whose negative size must have stopped it unchanged.
bool walkableMovieDataAt(const Bytes& file, std::int64_t at) {
  if (movieDataAt(file, at) != MovieData::WholeHeader) return false;
  const std::int32_t size = fileInteger(file, static_cast<std::size_t>(at) + 4);
  return size < 0 || (size > 0 && chunkEnd(file, at) <= static_cast<std::int64_t>(file.size()));
}

void checkIndexBehindAppendedData(const TIndexWork& work, const Bytes& download) {
  const std::int32_t declared = fileInteger(download, static_cast<std::size_t>(work.MoviBase) - 4);
  if (declared < 4) return;
  const std::int64_t indexStart = std::int64_t{work.MoviBase} + work.RebuiltMoviSize;
  require(indexStart < std::int64_t{work.MoviBase} + declared || !walkableMovieDataAt(download, indexStart),
          "rebuild wrote its index over movie data behind the declared end of the movie list");
}

// Strips the file, which holds before, and returns what the strip left.
Bytes checkStrip(TIndexWork& work, const Bytes& before) {
  test::writeFile(kMovie, before);
  const Download download = downloadIn(work, before);
  test::RecordingLog log;
  const bool finished = runs([&] { StripIndex(work, kMovie, log); });
  const Bytes after = test::readFile(kMovie);
  if (!finished || !endsDone(log)) {
    require(after == before || after == download.recovered, "a strip that did not finish changed the file");
    return after;
  }
  if (download.recovered != before) {
    require(after == download.recovered, "strip did not cut a marked file back to the download");
    return after;
  }
  if (download.hasRecord) {
    require(after == download.bytes, "strip did not put back what the record holds, or cut elsewhere");
    return after;
  }
  const auto cut = static_cast<std::int64_t>(after.size());
  require(onlyMovieData(before, std::int64_t{work.MoviBase} + work.MoviSize, cut),
          "strip did not cut at the end of the movie list or of the movie data behind it");
  require(movieDataAt(before, cut) == MovieData::No, "strip cut away movie data");
  require(std::equal(after.begin(), after.end(), before.begin()), "strip changed bytes it kept");
  return after;
}

// Stopped at any point while it appends, the rebuild run again gives the uninterrupted result,
// and a strip gives the download back.
void checkInterruptedAppend(TIndexWork& work, const Bytes& download, const Bytes& rebuilt, std::size_t indexStart) {
  const std::size_t tail = rebuilt.size() - download.size();
  for (const std::size_t appended : {tail / 2, tail}) {
    const Bytes marked = markedWhileAppending(download, rebuilt, indexStart, appended);
    test::writeFile(kMovie, marked);
    MovieReport report;
    runs([&] { report = InspectMovie(work, kMovie); });
    require(report.verdict == MovieReport::Verdict::InterruptedRebuild &&
                report.downloadEnd == static_cast<std::int64_t>(download.size()),
            "dry run did not see where a stopped rebuild's download ends");
    test::RecordingLog log;
    runs([&] { RebuildIndex(work, kMovie, log); });
    require(endsDone(log) && test::readFile(kMovie) == rebuilt, "a stopped rebuild run again gave another result");
  }
  require(checkStrip(work, markedWhileAppending(download, rebuilt, indexStart, tail)) == download,
          "a strip of a stopped rebuild did not give the download back");
}

// A reader walking the rebuilt movie list meets every index entry's chunk where the entry says,
// skipping only the JUNK chunks that hide stretches (which may end a byte in front of a chunk
// shifted to an odd offset by damage): no entry lies inside a hidden stretch, and none names an id
// no stream of the file has.
void checkEntriesOutsideHiddenStretches(const Bytes& rebuilt, std::int64_t moviBase, std::int64_t indexAt) {
  const auto size = static_cast<std::int64_t>(rebuilt.size());
  if (indexAt < 0 || indexAt + 8 > size || !std::equal(rebuilt.begin() + indexAt, rebuilt.begin() + indexAt + 4, "idx1")) return;
  const std::int64_t entries = std::min<std::int64_t>(static_cast<std::uint32_t>(fileInteger(rebuilt, static_cast<std::size_t>(indexAt) + 4)) / 16,
                                                      (size - indexAt - 8) / 16);
  FileSlot file(systemFileSystem());
  file.bind(kMovie);
  if (file.openForReading() != 0) return;
  // The streams the header list names, where it could be read whole; else any stream.
  const HeaderList headers = ReadHeaderList(file, static_cast<std::int32_t>(moviBase));
  const MovieChunkIds movieIds(headers.counts ? headers.streams.size() : 0);
  std::int64_t position = moviBase + 4;
  for (std::int64_t e = 0; e < entries; ++e) {
    const auto entry = static_cast<std::size_t>(indexAt + 8 + 16 * e);
    const std::int64_t target = moviBase + static_cast<std::uint32_t>(fileInteger(rebuilt, entry + 8));
    while (position < target && position + 8 <= size &&
           std::equal(rebuilt.begin() + position, rebuilt.begin() + position + 4, "JUNK")) {
      const std::uint32_t junkSize = static_cast<std::uint32_t>(fileInteger(rebuilt, static_cast<std::size_t>(position) + 4));
      position += 8 + std::int64_t{junkSize} + (junkSize & 1);
      if (position + 1 == target) position = target;
    }
    require(position == target, "an index entry lies inside a hidden stretch or where no chunk begins");
    require(movieIds.names(&rebuilt[entry]), "an index entry names an id no stream of the file has");
    const std::uint32_t chunkSize = static_cast<std::uint32_t>(fileInteger(rebuilt, entry + 12));
    position = target + 8 + std::int64_t{chunkSize} + (chunkSize & 1);
  }
}

void fuzzOne(const Bytes& input) {
  // One working state per input, as in a fresh window; its copy buffer is too big for the stack.
  const auto work = std::make_unique<TIndexWork>();

  checkStrip(*work, input);
  test::writeFile(kMovie, input);
  const Download download = downloadIn(*work, input);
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
    require(rebuilt == input || rebuilt == download.recovered || rebuilt == download.bytes,
            "a rebuild that did not finish changed more than it undid");
    return;
  }
  require(inspected, "dry run raised on a file the rebuild took");
  if (download.recovered != input) {
    require(report.verdict == MovieReport::Verdict::InterruptedRebuild &&
                report.downloadEnd == static_cast<std::int64_t>(download.recovered.size()),
            "dry run did not see where a stopped rebuild's download ends");
  } else if (!report.formStarts.empty()) {
    checkForetoldOpenDml(report, input, rebuilt);
  } else {
    checkForetold(report, *work, rebuilt);
  }
  // An AVI 2.0 rebuild appends behind the download's end, where a dry run of the download says.
  MovieReport ofDownload = report;
  if (download.bytes != input) {
    // A working state of its own, so that the rebuild's stays for the checks below.
    const auto inspection = std::make_unique<TIndexWork>();
    test::writeFile(kMovie, download.bytes);
    runs([&] { ofDownload = InspectMovie(*inspection, kMovie); });
    test::writeFile(kMovie, rebuilt);
  }
  const bool openDml = !ofDownload.formStarts.empty();
  if (!openDml) {
    checkIndexBehindAppendedData(*work, download.bytes);
    checkEntriesOutsideHiddenStretches(rebuilt, work->MoviBase, std::int64_t{work->MoviBase} + work->RebuiltMoviSize);
  }
  const auto indexStart = openDml ? static_cast<std::size_t>(ofDownload.appendAt)
                                  : static_cast<std::size_t>(work->MoviBase) + static_cast<std::size_t>(work->RebuiltMoviSize);

  test::RecordingLog again;
  runs([&] { RebuildIndex(*work, kMovie, again); });
  require(endsDone(again), "a rebuilt file could not be rebuilt again");
  require(test::readFile(kMovie) == rebuilt, "a second rebuild changed a rebuilt file");
  if (rebuilt == download.bytes) return;

  require(rebuilt.size() >= download.bytes.size() &&
              std::equal(download.bytes.begin() + kMarkAt, download.bytes.begin() + kMarkAt + 8, "AVI LIST"),
          "a rebuild cut the download or took a file without AVI LIST");
  require(checkStrip(*work, rebuilt) == download.bytes, "rebuild and strip did not give the download back byte for byte");
  checkInterruptedAppend(*work, download.bytes, rebuilt, indexStart);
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
