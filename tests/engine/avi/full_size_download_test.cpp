#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/download_copy.h"
#include "tests/support/kept_download.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

constexpr std::int64_t kGrid = 16 * 1024;
const std::vector<std::string> kRebuilt = {" Done.", " Rebuilding index..."};

// Data with no zero byte in it, as compressed frames look.
Bytes busy(std::size_t size, int seed) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed)) % 255 + 1);
  return data;
}

struct ChunkSpan {
  std::int64_t start;  // of its header
  std::int64_t end;    // behind its pad byte
};

// A complete movie: header list, movie list, old index. Chunk offsets count from moviBase.
struct Movie {
  Bytes file;
  std::int64_t moviBase = 0;
  std::int64_t declaredEnd = 0;
  std::vector<ChunkSpan> chunks;
};

Movie makeMovie(std::string_view videoCodec, const std::vector<std::pair<std::string, Bytes>>& chunks) {
  const Bytes header = list("hdrl", join({chunk("avih", zeros(56)),
                                          list("strl", join({streamHeader("vids", videoCodec), bitmapFormat(videoCodec)})),
                                          list("strl", streamHeader("auds", "    "))}));
  Movie movie;
  movie.moviBase = 12 + std::ssize(header) + 8;
  Bytes content;
  for (const auto& [id, data] : chunks) {
    const std::int64_t start = movie.moviBase + 4 + std::ssize(content);
    const Bytes bytes = chunk(id, data);
    content.insert(content.end(), bytes.begin(), bytes.end());
    movie.chunks.push_back({start, start + std::ssize(bytes)});
  }
  movie.declaredEnd = movie.moviBase + 4 + std::ssize(content);
  movie.file = riffAvi(join({header, list("movi", content), chunk("idx1", busy(16 * chunks.size(), 7))}));
  return movie;
}

// Frames of MPEG-4 video, each followed by a chunk of audio, about 90 KiB in all.
Movie compressedMovie() {
  std::vector<std::pair<std::string, Bytes>> chunks;
  for (int i = 0; i < 14; ++i) {
    chunks.push_back({"00dc", busy(5001, i)});
    chunks.push_back({"01wb", busy(1200, i + 100)});
  }
  return makeMovie("XVID", chunks);
}

// The entries of an idx1 at the file's end, by their offset.
std::vector<Bytes> indexEntries(const Bytes& file, std::int64_t moviBase) {
  const std::int32_t moviSize = loadFileInteger(&file[static_cast<std::size_t>(moviBase - 4)]);
  const auto at = static_cast<std::size_t>(moviBase + moviSize);
  std::vector<Bytes> entries;
  if (at + 8 > file.size()) return entries;
  const auto count = std::min(static_cast<std::size_t>(loadFileInteger(&file[at + 4]) / 16), (file.size() - at - 8) / 16);
  for (std::size_t i = 0; i < count; ++i) entries.emplace_back(file.begin() + at + 8 + 16 * i, file.begin() + at + 24 + 16 * i);
  return entries;
}

bool touches(const ChunkSpan& chunk, const std::vector<ByteRange>& unwritten) {
  return std::any_of(unwritten.begin(), unwritten.end(),
                     [&](const ByteRange& r) { return chunk.start < r.end && r.start < chunk.end; });
}

// The chunks a rebuild indexes: those in front of the download's end that touch no range given.
std::vector<ChunkSpan> indexedChunks(const Movie& movie, std::int64_t downloadEnd, const std::vector<ByteRange>& notIndexed) {
  std::vector<ChunkSpan> indexed;
  for (const ChunkSpan& chunk : movie.chunks) {
    if (chunk.end <= downloadEnd && !touches(chunk, notIndexed)) indexed.push_back(chunk);
  }
  return indexed;
}

struct Rebuilt {
  Bytes file;
  std::int64_t indexAt = 0;
};

// The file a rebuild must leave of the download: an index of exactly the chunks that lie wholly in
// written data, as the complete movie's own index has them. With nothing else in the movie list
// the index follows the last chunk at the download's end; else every stretch around those chunks
// is hidden, the last one up to the download's end (rounded up to even, at least a JUNK header
// long), and the index and the record go behind it.
Rebuilt expectedRebuild(const Movie& movie, const Bytes& download, const std::vector<ByteRange>& notIndexed) {
  const std::vector<Bytes> complete = indexEntries(runOn(Operation::Rebuild, movie.file).file, movie.moviBase);
  const std::vector<ChunkSpan> indexed = indexedChunks(movie, std::ssize(download), notIndexed);
  Bytes index = join({text("idx1"), le32(static_cast<std::int32_t>(16 * indexed.size()))});
  std::vector<Stretch> hidden;
  std::int64_t end = movie.moviBase + 4;
  for (std::size_t i = 0; i < movie.chunks.size(); ++i) {
    const ChunkSpan& chunk = movie.chunks[i];
    if (std::none_of(indexed.begin(), indexed.end(), [&](const ChunkSpan& c) { return c.start == chunk.start; })) continue;
    index = join({index, complete.at(i)});
    if (chunk.start != end) hidden.push_back({end, chunk.start});
    end = chunk.end;
  }
  const std::int64_t downloadEnd = std::ssize(download);
  if (downloadEnd > end) hidden.push_back({end, std::max(downloadEnd + (downloadEnd - end) % 2, end + 8)});
  if (hidden.empty()) {
    Bytes file = download;
    storeFileInteger(&file[static_cast<std::size_t>(movie.moviBase - 4)], static_cast<std::int32_t>(end - movie.moviBase));
    return {join({file, index}), end};
  }
  const std::int64_t indexAt = hidden.back().end;
  return {keptDownload(download, static_cast<std::int32_t>(movie.moviBase), indexAt, hidden, index), indexAt};
}

Outcome rebuildCopy(const Movie& movie, const std::vector<ByteRange>& unwritten, Unwritten kind, MovieReport* report = nullptr) {
  ScratchDir dir;
  const std::string path = dir.write("movie.avi", {});
  writeDownloadCopy(path, movie.file, unwritten, kind);
  if (report != nullptr) {
    TIndexWork work;
    *report = InspectMovie(work, path);
  }
  return runIn(dir, Operation::Rebuild, path);
}

struct GapCase {
  const char* name;
  std::vector<ByteRange> unwritten;
};

TEST(FullSizeDownload, IndexesEveryWrittenRegionAndHidesTheRest) {
  const Movie movie = compressedMovie();
  const std::int64_t size = std::ssize(movie.file);
  ASSERT_GT(size, 5 * kGrid);
  const GapCase cases[] = {
      {"tail unwritten from a grid point", {{2 * kGrid, size}}},
      {"gap in the middle, written data and the old index behind it", {{2 * kGrid, 3 * kGrid}}},
      {"two gaps and an unwritten tail", {{kGrid, 2 * kGrid}, {3 * kGrid, 4 * kGrid}, {5 * kGrid, size}}},
  };
  for (const GapCase& gapCase : cases) {
    for (const Unwritten kind : {Unwritten::Zeros, Unwritten::Holes}) {
      SCOPED_TRACE(testing::Message() << gapCase.name << (kind == Unwritten::Holes ? ", as holes" : ", as zeros"));
      MovieReport report;
      const Outcome outcome = rebuildCopy(movie, gapCase.unwritten, kind, &report);
      EXPECT_EQ(outcome.log, kRebuilt);
      const Bytes download = withZeros(movie.file, gapCase.unwritten);
      const Rebuilt expected = expectedRebuild(movie, download, gapCase.unwritten);
      EXPECT_EQ(outcome.file, expected.file);
      EXPECT_EQ(report.newMoviSize, expected.indexAt - movie.moviBase);

      EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file) << "a second rebuild changed it";
      EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, download) << "the strip did not give the download back";
    }
  }
}

TEST(FullSizeDownload, CheckCountsTheGapsAndWhereTheFirstBegins) {
  const Movie movie = compressedMovie();
  const std::int64_t size = std::ssize(movie.file);
  MovieReport report;
  rebuildCopy(movie, {{kGrid, 2 * kGrid}, {4 * kGrid, size}}, Unwritten::Zeros, &report);
  EXPECT_EQ(report.verdict, MovieReport::Verdict::Inspected);
  EXPECT_EQ(report.unwritten.gaps, 2);
  EXPECT_EQ(report.unwritten.writtenRegions, 2);
  EXPECT_EQ(report.unwritten.firstGap, kGrid);
  EXPECT_EQ(report.unwritten.bytes, kGrid + movie.declaredEnd - 4 * kGrid);

  rebuildCopy(movie, {}, Unwritten::Zeros, &report);
  EXPECT_EQ(report.unwritten.gaps, 0);
}

// Written data that no chain of chunks explains is kept and hidden like an incomplete chunk, as
// long as some chunk can be indexed; with none there is nothing to watch, and nothing changes.
TEST(FullSizeDownload, WrittenDataThatNoChunkChainExplainsIsHiddenUnlessNoChunkCanBeIndexed) {
  Movie movie = compressedMovie();
  // Behind the gap, the movie list holds bytes that are no chunks of its streams.
  const Bytes noChunks = busy(static_cast<std::size_t>(movie.declaredEnd - 3 * kGrid), 3);
  std::copy(noChunks.begin(), noChunks.end(), movie.file.begin() + 3 * kGrid);
  for (const Unwritten kind : {Unwritten::Zeros, Unwritten::Holes}) {
    SCOPED_TRACE(kind == Unwritten::Holes ? "as holes" : "as zeros");
    const std::vector<ByteRange> gap = {{2 * kGrid, 3 * kGrid}};
    MovieReport report;
    const Outcome outcome = rebuildCopy(movie, gap, kind, &report);
    EXPECT_EQ(outcome.log, kRebuilt);
    const Bytes download = withZeros(movie.file, gap);
    EXPECT_EQ(outcome.file, expectedRebuild(movie, download, {{2 * kGrid, movie.declaredEnd}}).file);
    EXPECT_EQ(report.verdict, MovieReport::Verdict::Inspected);
    EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file) << "a second rebuild changed it";
    EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, download);
  }

  // The first chunk's data runs into the gap: no chunk is complete, and the written data behind stays as it is.
  const std::vector<ByteRange> early = {{movie.chunks[0].start + 1000, 3 * kGrid}};
  MovieReport report;
  const Outcome outcome = rebuildCopy(movie, early, Unwritten::Zeros, &report);
  EXPECT_EQ(outcome.log,
            (std::vector<std::string>{" Downloaded data behind unwritten space, file not changed.", " Rebuilding index..."}));
  EXPECT_EQ(outcome.file, withZeros(movie.file, early));
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"movie.avi"});
  EXPECT_EQ(report.verdict, MovieReport::Verdict::DataBehindUnwrittenSpace);
}

// Uncompressed frames and PCM may be zeros for real: black pictures, silence, letterbox bars.
Movie zeroRichMovie() {
  std::vector<std::pair<std::string, Bytes>> chunks;
  for (int i = 0; i < 3; ++i) {
    Bytes letterboxed = busy(40000, i);
    std::fill(letterboxed.begin() + 3001, letterboxed.begin() + 36001, 0);
    chunks.push_back({"00db", zeros(40000)});
    chunks.push_back({"01wb", zeros(17640)});
    chunks.push_back({"00db", letterboxed});
    chunks.push_back({"01wb", busy(17640, i)});
    chunks.push_back({"00db", busy(40000, i + 10)});
  }
  return makeMovie("DIB ", chunks);
}

TEST(FullSizeDownload, ZerosOfBlackFramesAndSilenceAreNoUnwrittenSpace) {
  const Movie movie = zeroRichMovie();
  // Cut like an ordinary download, inside each chunk in turn: everything in front stays indexed.
  for (std::size_t i = 1; i < movie.chunks.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "cut inside chunk " << i);
    const std::int64_t cut = std::min(movie.chunks[i].start + 20000, movie.chunks[i].end - 1);
    const Bytes truncated(movie.file.begin(), movie.file.begin() + cut);
    const Outcome outcome = runOn(Operation::Rebuild, truncated);
    EXPECT_EQ(outcome.log, kRebuilt);
    EXPECT_EQ(outcome.file, expectedRebuild(movie, truncated, {}).file);
  }
  // The complete movie's own index stands behind the last chunk: it is hidden, a new one behind it.
  const Outcome complete = runOn(Operation::Rebuild, movie.file);
  EXPECT_EQ(complete.file, expectedRebuild(movie, movie.file, {}).file);
}

TEST(FullSizeDownload, AMissingPieceInsideAnUncompressedFrameIsFound) {
  const Movie movie = zeroRichMovie();
  // A frame of busy data (the fifth chunk) with one grid block of it unwritten.
  const ChunkSpan& frame = movie.chunks[4];
  const std::int64_t block = (frame.start + 8 + kGrid - 1) / kGrid * kGrid;
  ASSERT_LE(block + kGrid, frame.end);
  for (const Unwritten kind : {Unwritten::Zeros, Unwritten::Holes}) {
    const Outcome outcome = rebuildCopy(movie, {{block, block + kGrid}}, kind);
    EXPECT_EQ(outcome.log, kRebuilt);
    const Bytes download = withZeros(movie.file, {{block, block + kGrid}});
    EXPECT_EQ(outcome.file, expectedRebuild(movie, download, {{block, block + kGrid}}).file);
  }
}

}  // namespace
}  // namespace sembrik

namespace sembrik {
namespace {

using namespace test;

TEST(FullSizeDownload, AWrittenRegionWithNoCompleteChunkGoesWithTheUnwrittenTail) {
  // Behind the gap: the written tail of a chunk whose header is unwritten, an empty chunk, zeros.
  const Bytes movie = join({chunk("00dc", Bytes(20000, 9)), zeros(32768 - 20044), Bytes(3590, 0x77),
                            chunkHeader("01wb", 0), zeros(12000)});
  const auto head = [](std::size_t moviSize) {
    return join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"),
                 le32(static_cast<std::int32_t>(moviSize)), text("movi")});
  };
  const Bytes input = join({head(4 + movie.size()), movie});
  const Outcome outcome = runOn(Operation::Rebuild, input);
  EXPECT_EQ(outcome.log, kRebuilt);
  const auto end = static_cast<std::int64_t>(input.size());
  EXPECT_EQ(outcome.file, keptDownload(input, 32, end, {{36 + 20008, end}}, {{"00dc", 0x10, 4, 20000}}));
  EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file) << "a second rebuild changed it";
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
}

// RIFF form, a 4-byte header list and the movie list's header: MoviBase 32, the first chunk at 36.
Bytes headWithMovieList(std::size_t moviSize) {
  return join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"),
               le32(static_cast<std::int32_t>(moviSize)), text("movi")});
}

TEST(FullSizeDownload, AChainResumedAtBehindAGapStaysWhenTheRebuiltFileIsRebuilt) {
  // Three grid blocks, the movie list to the file's end; the last block unwritten. Behind the gap
  // at 20044: a header whose chunk ends 4 bytes short of the file's end, no chain; inside its data
  // a chunk with unwritten space behind it, where the walk resumes. A second rebuild walks the
  // download the strip gives back, not its own JUNK headers, and must index the same chunks.
  const Bytes movie = join({chunk("00dc", Bytes(20000, 9)), zeros(56), chunkHeader("01dc", 29040), zeros(92),
                            chunk("00dc", Bytes(16, 0x33)), zeros(48 * 1024 - 20224)});
  const Bytes input = join({headWithMovieList(4 + movie.size()), movie});
  ASSERT_EQ(input.size(), 48u * 1024);
  const Outcome outcome = runOn(Operation::Rebuild, input);
  EXPECT_EQ(outcome.log, kRebuilt);
  EXPECT_EQ(outcome.file, keptDownload(input, 32, 48 * 1024, {{20044, 20200}, {20224, 48 * 1024}},
                                       {{"00dc", 0x10, 4, 20000}, {"00dc", 0, 20168, 16}}));
  EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file) << "a second rebuild changed it";
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);
}

TEST(FullSizeDownload, ChunksBehindAGapAreIndexedWhereTheWalkResumes) {
  // Behind the gap a header whose chunk holds exactly three chunks, then a chunk that runs past the
  // file's end. The first header's chain breaks at that last chunk, so the walk takes the three;
  // the rest is hidden. A second rebuild walks the download again and changes nothing.
  const Bytes three = join({chunk("00dc", Bytes(16, 0x33)), chunk("00dc", Bytes(16, 0x34)), chunk("00dc", Bytes(16, 0x35))});
  const Bytes movie = join({chunk("00dc", Bytes(20000, 9)), zeros(56), chunkHeader("01dc", 72), three,
                            chunkHeader("00dc", 100000), zeros(48 * 1024 - 20188)});
  const Bytes input = join({headWithMovieList(4 + movie.size()), movie});
  ASSERT_EQ(input.size(), 48u * 1024);
  const Outcome outcome = runOn(Operation::Rebuild, input);
  EXPECT_EQ(outcome.log, kRebuilt);
  EXPECT_EQ(outcome.file,
            keptDownload(input, 32, 48 * 1024, {{20044, 20108}, {20180, 48 * 1024}},
                         {{"00dc", 0x10, 4, 20000}, {"00dc", 0, 20076, 16}, {"00dc", 0, 20100, 16}, {"00dc", 0, 20124, 16}}));
  EXPECT_EQ(runOn(Operation::Rebuild, outcome.file).file, outcome.file) << "a second rebuild changed it";
  EXPECT_EQ(runOn(Operation::Strip, outcome.file).file, input);

  ScratchDir dir;
  TIndexWork work;
  EXPECT_EQ(InspectMovie(work, dir.write("movie.avi", input)).verdict, MovieReport::Verdict::Inspected);
}

}  // namespace
}  // namespace sembrik
