/*
 * Generates OpenDML (AVI 2.0) movies, cuts, blanks or damages them, runs rebuild and strip on them
 * and checks the files that result. The main judge is a small reader that first walks the RIFF
 * forms by their sizes, noting position and size of the stream chunks, then follows the super
 * index to the standard indexes and compares the two. The generated movie supplies the offsets of
 * the fields to look at, which still hold after a rebuild because it appends behind the download
 * and changes earlier fields in place. A strip of the rebuilt file then has to return the very
 * bytes that went in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <filesystem>
#include <fstream>

#include "engine/avi/restore/restore_record.h"
#include "engine/index_engine.h"
#include "engine/io/little_endian.h"
#include "tests/support/open_dml_movie.h"
#include "tests/support/operation_run.h"
#include "tests/support/recording_log.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// The log lists the newest message first, so the outcome stands in front of the line written when
// the work began.
const std::vector<std::string> kDone = {" Done.", " Rebuilding index..."};

// The unsigned result matters to callers that widen it to 64 bits: a size above 2 GiB would
// otherwise turn negative. An offset outside the file throws.
std::uint32_t at32(const Bytes& file, std::int64_t offset) {
  return static_cast<std::uint32_t>(loadFileInteger(&file.at(static_cast<std::size_t>(offset))));
}

// Four bytes must lie at the offset; the iterators are not checked.
std::string idAt(const Bytes& file, std::int64_t offset) {
  return {file.begin() + offset, file.begin() + offset + 4};
}

// What a player that walks the RIFF forms by their sizes and reads the super indexes finds.
struct PlayerView {
  // Collected instead of asserted on the spot, so that a test can compare the list with an empty
  // one and print every fault at once.
  std::vector<std::string> faults;
  std::set<std::int64_t> walked;                 // stream chunks met in the movie lists, JUNK skipped
  std::array<std::set<std::int64_t>, 2> listed;  // per stream, the chunks its standard indexes name
  std::array<std::uint64_t, 2> durations{};      // per stream, the super index's durations summed
  std::set<std::int64_t> legacy;                 // stream chunks the first form's idx1 names
  // Counts the forms walked to their end; one that stops the walk with a fault is not included.
  int forms = 0;
};

// moviBase is the position of the "movi" id itself, so the first chunk header lies 4 bytes on.
// Chunks are known by the position of their header, and their sizes go into the map for the later
// comparison with the indexes.
void walkMovieList(const Bytes& file, std::int64_t moviBase, std::int64_t end, PlayerView& view,
                   std::map<std::int64_t, std::uint32_t>& sizes) {
  std::int64_t pos = moviBase + 4;
  while (pos < end) {
    // A broken size leaves no way to find the next chunk, so the walk of this list ends at the
    // fault.
    if (pos + 8 > end) return view.faults.push_back("a chunk header runs past its movie list at " + std::to_string(pos));
    const std::string id = idAt(file, pos);
    const std::uint32_t size = at32(file, pos + 4);
    if (pos + 8 + std::int64_t{size} > end) return view.faults.push_back(id + " runs past its movie list at " + std::to_string(pos));
    // Stream chunk ids begin with the stream number, as in "00dc" or "01wb". Apart from these,
    // just JUNK and standard indexes may stand in the list; an unknown id is a fault, but its size
    // still leads to the next chunk.
    if (id[0] == '0') {
      view.walked.insert(pos);
      sizes[pos] = size;
    } else if (id != "JUNK" && id.substr(0, 2) != "ix") {
      view.faults.push_back("a player meets " + id + " at " + std::to_string(pos));
    }
    // Chunks are padded to an even length and the size leaves the pad byte out: a chunk of size 5
    // takes 8 + 5 + 1 = 14 bytes.
    pos += 8 + std::int64_t{size} + (size & 1);
  }
}

// The forms have to be walked before the indexes are read, since the second half looks up each
// indexed chunk in chunkSizes. A form that cannot be walked ends the work at once, leaving the
// indexes unread and `listed` empty.
PlayerView playerView(const Bytes& file, const OpenDmlMovie& movie, int streams) {
  PlayerView view;
  const auto size = static_cast<std::int64_t>(file.size());
  std::map<std::int64_t, std::uint32_t> chunkSizes;
  for (std::int64_t form = 0; form < size; ++view.forms) {
    // The comma operator records the fault and then returns the view built so far.
    if (idAt(file, form) != "RIFF") return view.faults.push_back("no RIFF form at " + std::to_string(form)), view;
    const std::int64_t end = form + 8 + at32(file, form + 4);
    if (end > size) return view.faults.push_back("the form at " + std::to_string(form) + " runs past the file"), view;
    // The first chunk of a form follows 12 bytes in: "RIFF", the size and the form type.
    for (std::int64_t pos = form + 12; pos < end;) {
      const std::uint32_t chunkSize = at32(file, pos + 4);
      if (idAt(file, pos) == "LIST" && idAt(file, pos + 8) == "movi") {
        walkMovieList(file, pos + 8, pos + 8 + chunkSize, view, chunkSizes);
      } else if (idAt(file, pos) == "idx1" && form == 0) {
        for (std::uint32_t e = 0; e < chunkSize; e += 16) {
          // An idx1 entry is 16 bytes long with its offset at byte 8, counted from the first
          // "movi" id. An offset of 4 therefore names the chunk right behind that id.
          if (file.at(static_cast<std::size_t>(pos + 8 + e)) == '0') view.legacy.insert(movie.moviBases[0] + at32(file, pos + 8 + e + 8));
        }
      }
      pos += 8 + std::int64_t{chunkSize} + (chunkSize & 1);
    }
    // The next form has to begin exactly here, so stray bytes behind the last form show up as a
    // missing RIFF form.
    form = end;
  }
  for (int stream = 0; stream < streams; ++stream) {
    const std::int64_t indx = movie.superIndex(stream);
    // superIndex() points at the data of the super index, not at its chunk header: the number of
    // entries lies 4 bytes in and the entries begin at 24. Each takes 16 bytes: a 64-bit position,
    // then the size and the duration.
    for (std::uint32_t entry = 0; entry < at32(file, indx + 4); ++entry) {
      const std::int64_t e = indx + 24 + 16 * std::int64_t{entry};
      const std::int64_t ix = at32(file, e) | std::int64_t{at32(file, e + 4)} << 32;
      view.durations[stream] += at32(file, e + 12);
      // The position in an entry is that of the index chunk's header and the size includes those 8
      // bytes, whereas the chunk's own size field does not, hence the + 8. An entry that fails
      // here is skipped, as its contents could not be read sensibly.
      if (ix + at32(file, e + 8) > size || idAt(file, ix) != "ix0" + std::to_string(stream) || at32(file, ix + 4) + 8 != at32(file, e + 8)) {
        view.faults.push_back("super index entry " + std::to_string(entry) + " of stream " + std::to_string(stream) + " names no standard index");
        continue;
      }
      // The 64-bit base lets the entries below get by with 32-bit offsets even in forms far behind
      // 4 GiB.
      const std::int64_t base = at32(file, ix + 20) | std::int64_t{at32(file, ix + 24)} << 32;
      for (std::uint32_t i = 0; i < at32(file, ix + 12); ++i) {
        // Entries point at a chunk's data; going back 8 bytes gives the header position that the
        // walk recorded.
        const std::int64_t chunk = base + at32(file, ix + 32 + 8 * i) - 8;
        // The top bit marks a frame that is not a key frame and is no part of the size.
        const std::uint32_t chunkSize = at32(file, ix + 32 + 8 * i + 4) & 0x7FFFFFFFu;
        if (chunkSizes.count(chunk) == 0 || chunkSizes[chunk] != chunkSize) {
          view.faults.push_back("a standard index names no chunk of its size at " + std::to_string(chunk));
        }
        view.listed[stream].insert(chunk);
      }
    }
  }
  return view;
}

// The chunks of a stream wholly in the first bytes of the movie.
std::set<std::int64_t> chunksBefore(const OpenDmlMovie& movie, std::int64_t cut, const std::string& id) {
  std::set<std::int64_t> kept;
  for (const auto& chunk : movie.chunks) {
    // The pad byte counts as well: a chunk of size 5 at position 100 is kept from a cut at 114 on,
    // not at 113.
    if (chunk.id == id && chunk.position + 8 + chunk.size + (chunk.size & 1) <= cut) kept.insert(chunk.position);
  }
  return kept;
}

// `at` is the length of the download: the byte at that position is the first one missing.
struct Cut {
  const char* name;
  std::int64_t at;
};

// Needs a movie with two streams and at least two forms: standardIndexes[2] is the second form's
// first index just because each form has one per stream.
std::vector<Cut> cutsOf(const OpenDmlMovie& movie) {
  const std::int64_t second = movie.formStarts[1];
  const auto& chunks = movie.chunks;
  // Dereferences the search result unchecked, so the form asked for must hold a chunk.
  const auto firstInForm = [&](int form) {
    return *std::find_if(chunks.begin(), chunks.end(), [&](const auto& chunk) { return chunk.form == form; });
  };
  // The second form opens with 12 bytes of RIFF header and 12 of list header. Its start + 20 thus
  // cuts right in front of the "movi" id, and + 24 leaves a list that is still empty.
  return {
      {"inside a chunk of the first form", chunks[2].position + 9},
      {"between chunks of the first form", chunks[3].position},
      {"inside the first form's standard index", movie.standardIndexes[0] + 20},
      {"inside the first form's idx1", movie.legacyIndex + 30},
      {"at the second form's header", second},
      {"five bytes into the second form's header", second + 5},
      {"inside the second form's movie list header", second + 20},
      {"behind the second form's movie list header", second + 24},
      {"inside the second form's first chunk", firstInForm(1).position + 5},
      {"between chunks of the second form", firstInForm(1).position + 8 + firstInForm(1).size + (firstInForm(1).size & 1)},
      {"inside the second form's standard index", movie.standardIndexes[2] + 40},
      {"one byte short of the end", static_cast<std::int64_t>(movie.bytes.size()) - 1},
  };
}

// What must survive is worked out from the generated movie alone, by chunksBefore, and then
// compared with what the player walks, what the indexes list and what the header fields count.
TEST(OpenDmlRebuild, EveryCutGivesAMoviePlayersReadWholeAndTheStripGivesTheDownloadBack) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 2, .framesPerForm = 4, .audio = true});
  for (const Cut& cut : cutsOf(movie)) {
    const Bytes download(movie.bytes.begin(), movie.bytes.begin() + cut.at);
    const Outcome rebuilt = runOn(Operation::Rebuild, download);
    ASSERT_EQ(rebuilt.log, kDone) << cut.name;
    const PlayerView view = playerView(rebuilt.file, movie, 2);
    EXPECT_EQ(view.faults, std::vector<std::string>{}) << cut.name;
    const std::set<std::int64_t> video = chunksBefore(movie, cut.at, "00dc");
    const std::set<std::int64_t> audio = chunksBefore(movie, cut.at, "01wb");
    std::set<std::int64_t> both = video;
    both.insert(audio.begin(), audio.end());
    EXPECT_EQ(view.walked, both) << cut.name;
    EXPECT_EQ(view.listed[0], video) << cut.name;
    EXPECT_EQ(view.listed[1], audio) << cut.name;
    // A video chunk lasts one frame and an audio chunk 8 units of its stream, so three whole audio
    // chunks make a duration of 24.
    EXPECT_EQ(view.durations[0], video.size()) << cut.name;
    EXPECT_EQ(view.durations[1], audio.size() * 8) << cut.name;
    EXPECT_EQ(at32(rebuilt.file, movie.streamLengthField(0)), video.size()) << cut.name;
    EXPECT_EQ(at32(rebuilt.file, movie.streamLengthField(1)), audio.size() * 8) << cut.name;
    // This header field counts the video frames of all forms, without the audio chunks.
    EXPECT_EQ(at32(rebuilt.file, movie.openDmlFramesField), video.size()) << cut.name;
    // With one form left, its idx1 names every chunk, as a player of the first AVI reads it.
    if (view.forms == 1) {
      EXPECT_EQ(view.legacy, both) << cut.name;
    }

    // A second rebuild must neither append once more nor change a byte.
    const Outcome again = runOn(Operation::Rebuild, rebuilt.file);
    EXPECT_EQ(again.log, kDone) << cut.name;
    EXPECT_EQ(again.file, rebuilt.file) << cut.name;
    const Outcome stripped = runOn(Operation::Strip, rebuilt.file);
    EXPECT_EQ(stripped.log.front(), " Done.") << cut.name;
    EXPECT_EQ(stripped.file, download) << cut.name;
  }
}

// Low half first, as the file stores it. The casts only satisfy le32's parameter type; the bits
// stay the same.
Bytes le64(std::uint64_t value) {
  return join({le32(static_cast<std::int32_t>(value & 0xFFFFFFFF)), le32(static_cast<std::int32_t>(value >> 32))});
}

// A standard index of one form's video chunks: offsets from the form's movie list to each chunk's
// data, every frame a key frame.
Bytes standardIndex(const OpenDmlMovie& movie, int form, const std::vector<std::size_t>& chunks) {
  Bytes entries;
  for (const std::size_t i : chunks) {
    const auto& chunk = movie.chunks[i];
    entries = join({entries, le32(static_cast<std::int32_t>(chunk.position + 8 - movie.moviBases[static_cast<std::size_t>(form)])),
                    le32(chunk.size)});
  }
  // The entries begin 32 bytes into the chunk: 8 of header, then 4 + 4 + 4 + 8 + 4 bytes of
  // fields. playerView relies on the same layout.
  return chunk("ix00", join({raw({2, 0, 0, 1}), le32(static_cast<std::int32_t>(chunks.size())), text("00dc"),
                             le64(static_cast<std::uint64_t>(movie.moviBases[static_cast<std::size_t>(form)])), le32(0), entries}));
}

// Every byte of a rebuild spelled out: a two-form movie of one stream, cut 5 bytes into the second
// form's second chunk.
TEST(OpenDmlRebuild, ACutInTheSecondFormGivesTheseBytes) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 2, .framesPerForm = 2});
  // With two frames per form, chunks 0 and 1 belong to the first form, 2 and 3 to the second.
  const auto& cutChunk = movie.chunks[3];
  const std::int64_t cut = cutChunk.position + 5;
  const Bytes download(movie.bytes.begin(), movie.bytes.begin() + cut);

  // Fewer than 8 bytes of the cut chunk arrived: its JUNK header reaches 3 bytes past them.
  const std::int64_t appendAt = cutChunk.position + 8;
  const Bytes firstIndex = standardIndex(movie, 0, {0, 1});
  // The cut chunk is left out, so the second form's index has a single entry.
  const Bytes secondIndex = standardIndex(movie, 1, {2});
  const std::int64_t secondIndexAt = appendAt + std::ssize(firstIndex);
  const std::int64_t recordAt = secondIndexAt + std::ssize(secondIndex);
  const std::int64_t indx = movie.superIndex(0);
  // The values as they stood before the rebuild, which a strip needs to put them back. Just the
  // 32-bit fields that change are listed: the upper halves of the positions stay zero in so small
  // a movie, and the first entry keeps its size and duration. The literal 4 is the full movie's
  // count, two forms of two frames.
  std::vector<RestoreRecord::Field> fields = {
      {cutChunk.position, at32(download, cutChunk.position)},
      // The size field's first byte arrived; the rest lies behind the download, zeros to the record.
      {cutChunk.position + 4, download.at(static_cast<std::size_t>(cutChunk.position + 4))},
      {movie.moviBases[1] - 4, at32(download, movie.moviBases[1] - 4)},
      {indx + 24, at32(download, indx + 24)},
      {indx + 40, at32(download, indx + 40)},
      {indx + 48, at32(download, indx + 48)},
      {indx + 52, at32(download, indx + 52)},
      {movie.streamLengthField(0), 4},
      {movie.openDmlFramesField, 4},
      {movie.formStarts[1] + 4, at32(download, movie.formStarts[1] + 4)},
  };
  const Bytes record = EncodeRestoreRecordV2(secondIndexAt, cut, fields);

  Bytes expected = join({download, zeros(static_cast<std::size_t>(appendAt - cut)), firstIndex, secondIndex, record});
  // Overwrites in place, so the length of the expected file is settled before the first put.
  const auto put = [&](std::int64_t at, const Bytes& value) { std::copy(value.begin(), value.end(), expected.begin() + at); };
  // An empty JUNK chunk takes the place of the cut chunk's header, and a walk steps from it
  // straight to the first new index.
  put(cutChunk.position, join({text("JUNK"), le32(0)}));
  // The second form's movie list grows to take in both new indexes but ends in front of the
  // record.
  put(movie.moviBases[1] - 4, le32(static_cast<std::int32_t>(recordAt - movie.moviBases[1])));
  put(indx + 24, le64(static_cast<std::uint64_t>(appendAt)));
  // The second entry starts at 24 + 16 = 40, which puts its size at 48 and its duration at 52.
  put(indx + 40, le64(static_cast<std::uint64_t>(secondIndexAt)));
  put(indx + 48, le32(static_cast<std::int32_t>(secondIndex.size())));
  put(indx + 52, le32(1));
  put(movie.streamLengthField(0), le32(3));
  put(movie.openDmlFramesField, le32(3));
  // The form, unlike its movie list, reaches to the end of the file and so includes the record;
  // the 8 bytes taken off are its own header.
  put(movie.formStarts[1] + 4, le32(static_cast<std::int32_t>(std::ssize(expected) - movie.formStarts[1] - 8)));

  const Outcome rebuilt = runOn(Operation::Rebuild, download);
  ASSERT_EQ(rebuilt.log, kDone);
  EXPECT_EQ(rebuilt.file, expected);
  EXPECT_EQ(runOn(Operation::Strip, rebuilt.file).file, download);
}

// With three frames per form, chunk 7 is the second of the last form, so chunk 6 is the one whole
// chunk there.
TEST(OpenDmlRebuild, ThreeFormsCutInTheLastKeepTheWholeFormsIndexesAndAddOneForTheCutForm) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 3});
  const std::int64_t cut = movie.chunks[7].position + 3;
  const Bytes download(movie.bytes.begin(), movie.bytes.begin() + cut);
  const Outcome rebuilt = runOn(Operation::Rebuild, download);
  ASSERT_EQ(rebuilt.log, kDone);
  const PlayerView view = playerView(rebuilt.file, movie, 1);
  EXPECT_EQ(view.faults, std::vector<std::string>{});
  EXPECT_EQ(view.forms, 3);
  EXPECT_EQ(view.listed[0], chunksBefore(movie, cut, "00dc"));
  EXPECT_EQ(at32(rebuilt.file, movie.superIndex(0) + 4), 3u);
  // The whole forms stay as downloaded, their standard indexes and the first form's idx1 included:
  // only the super index and the counts change in front of the cut form.
  Bytes whole(rebuilt.file.begin(), rebuilt.file.begin() + movie.formStarts[2]);
  // Puts the downloaded bytes back over the fields that may change, so that a difference anywhere
  // else in the whole forms fails the comparison.
  const auto fromDownload = [&](std::int64_t offset, std::int64_t length) {
    std::copy_n(download.begin() + offset, length, whole.begin() + offset);
  };
  // The 24 bytes in front of the entries and eight entries of 16, 152 bytes together.
  fromDownload(movie.superIndex(0), 24 + 16 * 8);
  fromDownload(movie.streamLengthField(0), 4);
  fromDownload(movie.openDmlFramesField, 4);
  EXPECT_EQ(whole, Bytes(download.begin(), download.begin() + movie.formStarts[2]));
  EXPECT_EQ(runOn(Operation::Strip, rebuilt.file).file, download);
}

// Created at full size and written in pieces of the 16 KiB grid in any order: pieces missing in the
// first and the second form, the third form whole.
// The chunks of a movie of two streams that its standard indexes list, once a player walking its
// forms is seen to meet exactly those and nothing amiss.
std::set<std::int64_t> listedAsPlayersFindThem(const Bytes& file, const OpenDmlMovie& movie, int forms) {
  const PlayerView view = playerView(file, movie, 2);
  EXPECT_EQ(view.faults, std::vector<std::string>{});
  EXPECT_EQ(view.forms, forms);
  std::set<std::int64_t> listed = view.listed[0];
  listed.insert(view.listed[1].begin(), view.listed[1].end());
  // Equality works both ways: no chunk is indexed that a walk misses, and none is met that the
  // indexes leave out.
  EXPECT_EQ(listed, view.walked);
  return listed;
}

TEST(OpenDmlRebuild, UnwrittenSpaceInEveryFormIsHiddenAndTheRestIndexed) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 6, .audio = true, .frameSize = 20000});
  Bytes download = movie.bytes;
  // Rounds up to the next multiple of 16384, so 20000 gives 32768, and blanks whole blocks from
  // there. The returned pair excludes its end.
  const auto unwritten = [&](std::int64_t from, std::int64_t blocks) {
    const std::int64_t start = (from + 16383) / 16384 * 16384;
    std::fill_n(download.begin() + start, 16384 * blocks, 0);
    return std::pair{start, start + 16384 * blocks};
  };
  const std::pair<std::int64_t, std::int64_t> gaps[] = {unwritten(movie.chunks[4].position, 2),
                                                        unwritten(movie.chunks[14].position, 1)};
  const Outcome rebuilt = runOn(Operation::Rebuild, download);
  ASSERT_EQ(rebuilt.log, kDone);
  const std::set<std::int64_t> listed = listedAsPlayersFindThem(rebuilt.file, movie, 3);
  for (const auto& chunk : movie.chunks) {
    const std::int64_t end = chunk.position + 8 + chunk.size;
    // Two ranges overlap when each begins before the other ends; a chunk that ends exactly where
    // the gap starts does not touch it.
    const bool touchesGap = std::any_of(std::begin(gaps), std::end(gaps), [&](const auto& gap) {
      return chunk.position < gap.second && end > gap.first;
    });
    if (touchesGap) {
      EXPECT_EQ(listed.count(chunk.position), 0u) << "chunk at " << chunk.position << " lies in a gap";
    }
    // Chunks of the first two forms that touch no gap may or may not be listed as far as this loop
    // is concerned; the untouched last form must be complete.
    if (chunk.form == 2) {
      EXPECT_EQ(listed.count(chunk.position), 1u) << "chunk at " << chunk.position << " of the whole form";
    }
  }
  EXPECT_EQ(runOn(Operation::Rebuild, rebuilt.file).file, rebuilt.file);
  EXPECT_EQ(runOn(Operation::Strip, rebuilt.file).file, download);
}

// Damage in the first, a middle and the last form: each form's walk goes on behind it; the damaged
// chunks and the ones whose end points into the damage are the only ones left out.
TEST(OpenDmlRebuild, DamageInEveryFormIsHiddenAndTheChunksBehindItIndexed) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 6, .audio = true, .frameSize = 2000});
  Bytes download = movie.bytes;
  const std::size_t damagedHeaders[] = {4, 14, 28};
  std::set<std::int64_t> leftOut;
  for (const std::size_t chunk : damagedHeaders) {
    // From the last bytes of the chunk before across this one's header: bytes no chunk begins with.
    const std::int64_t start = movie.chunks[chunk].position - 6;
    // The 20 bytes cover the last 6 of the previous chunk, the 8 of this header and 6 of its data.
    // Their values run from 0xA0 to 0xB3, so none is a digit that could begin a stream chunk's id.
    for (std::int64_t k = 0; k < 20; ++k) download[static_cast<std::size_t>(start + k)] = static_cast<std::uint8_t>(0xA0 + k);
    leftOut.insert({movie.chunks[chunk - 1].position, movie.chunks[chunk].position});
  }
  const Outcome rebuilt = runOn(Operation::Rebuild, download);
  // The damage report stands between the two usual lines.
  ASSERT_EQ(rebuilt.log.size(), 3u);
  // rfind with position 0 is a test for a prefix.
  EXPECT_EQ(rebuilt.log[1].rfind(" Damaged data hidden: ", 0), 0u) << rebuilt.log[1];
  // The first stretch begins at chunk 3, not at the damaged header of chunk 4, because the tail of
  // chunk 3 is damaged and it is hidden as a whole.
  EXPECT_NE(rebuilt.log[1].find(" in 3 stretches, the first at offset " + std::to_string(movie.chunks[3].position)), std::string::npos)
      << rebuilt.log[1];
  const std::set<std::int64_t> listed = listedAsPlayersFindThem(rebuilt.file, movie, 3);
  for (const auto& chunk : movie.chunks) {
    EXPECT_EQ(listed.count(chunk.position), leftOut.count(chunk.position) == 0 ? 1u : 0u) << "chunk at " << chunk.position;
  }
  EXPECT_EQ(runOn(Operation::Strip, rebuilt.file).file, download);
}

std::uint64_t read64(std::ifstream& in, std::int64_t at) {
  std::uint8_t bytes[8];
  in.seekg(at);
  in.read(reinterpret_cast<char*>(bytes), 8);
  std::uint64_t value = 0;
  // Starts with the last byte, the highest in file order, and shifts it up as the lower ones
  // follow.
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Reads eight bytes and keeps the lower four, so eight must be there even for a 32-bit field.
std::uint32_t read32(std::ifstream& in, std::int64_t at) { return static_cast<std::uint32_t>(read64(in, at)); }

// Forms behind 2 and 4 GiB, in a sparse file: standard indexes and super index entries carry
// 64-bit positions, and the strip gives the download back.
TEST(OpenDmlRebuild, FormsPastFourGiBAreIndexedAtTheirFullPositions) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 3, .framesPerForm = 3, .junkBehindForm = 2200000000u});
  // Guards the premise: two gaps of 2,200,000,000 bytes put the third form behind 4,400,000,000,
  // past the 4,294,967,296 that 32 bits can address.
  ASSERT_GT(movie.moviBases[2], std::int64_t{1} << 32);
  const std::int64_t cut = movie.chunks[7].position + 4;
  ScratchDir dir;
  const std::string path = (dir.path() / "movie.avi").string();
  // The movie is too large to hold in memory as the other tests do, so this one works on the file
  // itself and reads single fields from it.
  writeSparseMovie(path, movie, cut);
  TIndexWork work;
  RecordingLog log;
  RebuildIndex(work, "movie.avi", log);
  ASSERT_EQ(log.lines.front(), messages::kDone);

  std::ifstream in(path, std::ios::binary);
  const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  const std::int64_t indx = movie.superIndex(0);
  ASSERT_EQ(read32(in, indx + 4), 3u);
  for (int form = 0; form < 3; ++form) {
    const std::int64_t entry = indx + 24 + 16 * form;
    const auto ix = static_cast<std::int64_t>(read64(in, entry));
    // The indexes named are the appended ones, for the whole forms as well as for the cut one.
    EXPECT_GT(ix, cut) << form;
    EXPECT_EQ(read32(in, ix), 0x30307869u) << form;  // "ix00"
    EXPECT_EQ(static_cast<std::int64_t>(read64(in, ix + 20)), movie.moviBases[static_cast<std::size_t>(form)]) << form;
    std::vector<std::int64_t> named;
    for (std::uint32_t i = 0; i < read32(in, ix + 12); ++i) {
      // A 32-bit offset added to the form's 64-bit base; the sum is compared with full positions
      // below.
      named.push_back(movie.moviBases[static_cast<std::size_t>(form)] + read32(in, ix + 32 + 8 * i) - 8);
    }
    std::vector<std::int64_t> expected;
    for (const auto& chunk : movie.chunks) {
      if (chunk.form == form && chunk.position + 8 + chunk.size + (chunk.size & 1) <= cut) expected.push_back(chunk.position);
    }
    EXPECT_EQ(named, expected) << form;
  }
  EXPECT_EQ(movie.formStarts[2] + 8 + read32(in, movie.formStarts[2] + 4), size);
  // The reader has to let go of the file before the strip changes it.
  in.close();

  StripIndex(work, "movie.avi", log);
  ASSERT_EQ(log.lines.front(), messages::kDone);
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), cut);
  const std::string original = (dir.path() / "original.avi").string();
  writeSparseMovie(original, movie, cut);
  std::ifstream stripped(path, std::ios::binary);
  std::ifstream download(original, std::ios::binary);
  // Comparing gigabytes would take too long, so four windows of 8 KiB stand for the file: its
  // start, the seam in front of each later form with 4 KiB on either side, and the last bytes
  // before the cut.
  for (const std::int64_t at : {std::int64_t{0}, movie.formStarts[1] - 4096, movie.formStarts[2] - 4096, cut - 8192}) {
    std::string a(8192, '\0');
    std::string b(8192, '\0');
    stripped.seekg(at);
    stripped.read(a.data(), 8192);
    download.seekg(at);
    download.read(b.data(), 8192);
    EXPECT_EQ(a, b) << "at " << at;
  }
}

TEST(OpenDmlRebuild, AFinishedMovieIsLeftAsItIs) {
  for (const int forms : {2, 3}) {
    OpenDmlMovie movie = makeOpenDmlMovie({.forms = forms, .audio = true});
    // As ffmpeg copying streams writes it: dmlh counts the audio chunks too.
    const Bytes everyChunk = le32(static_cast<std::int32_t>(movie.chunks.size()));
    // The count is now higher than the number of video frames, yet it must not make the rebuild
    // take the movie for an unfinished one.
    std::copy(everyChunk.begin(), everyChunk.end(), movie.bytes.begin() + movie.openDmlFramesField);
    const Outcome rebuilt = runOn(Operation::Rebuild, movie.bytes);
    EXPECT_EQ(rebuilt.log, kDone);
    EXPECT_EQ(rebuilt.file, movie.bytes);
    const Outcome stripped = runOn(Operation::Strip, movie.bytes);
    // A strip removes what a rebuild appended; the movie's own indexes are not taken for that.
    EXPECT_EQ(stripped.log.front(), " Unexpected end of file, index not found.");
    EXPECT_EQ(stripped.file, movie.bytes);
  }
}

TEST(OpenDmlRebuild, RefusesWhereTheSuperIndexHasNoRoomForAStandardIndexPerForm) {
  // Room for exactly the entries the writer used: two forms, two entries, both behind the cut.
  const OpenDmlMovie exact = makeOpenDmlMovie({.forms = 2, .superIndexRoom = 2});
  // Chunk 5 lies in the second form, so both forms need an entry and the two places are just
  // enough.
  const Bytes fits(exact.bytes.begin(), exact.bytes.begin() + exact.chunks[5].position + 3);
  EXPECT_EQ(runOn(Operation::Rebuild, fits).log, kDone);

  // Three forms need three entries where two fit. The refusal comes after the work was announced
  // in the log, but before a byte of the file is changed.
  const OpenDmlMovie tooSmall = makeOpenDmlMovie({.forms = 3, .superIndexRoom = 2});
  const Bytes download(tooSmall.bytes.begin(), tooSmall.bytes.begin() + tooSmall.chunks.back().position + 3);
  const Outcome refused = runOn(Operation::Rebuild, download);
  EXPECT_EQ(refused.log, (std::vector<std::string>{" No room in the super index for the new indexes, file not changed.",
                                                   " Rebuilding index..."}));
  EXPECT_EQ(refused.file, download);
}

TEST(OpenDmlRebuild, ASecondMovieBehindTheFirstIsStillRefused) {
  const OpenDmlMovie movie = makeOpenDmlMovie({.forms = 2});
  Bytes twoMovies = movie.bytes;
  // Overwrites the second form's type, 8 bytes behind its start, so that it reads as the beginning
  // of a movie of its own.
  std::copy_n("AVI ", 4, twoMovies.begin() + movie.formStarts[1] + 8);
  for (const Operation operation : {Operation::Rebuild, Operation::Strip}) {
    const Outcome outcome = runOn(operation, twoMovies);
    // A single line: the refusal comes before the rebuild announces itself, and is the same for
    // both operations.
    EXPECT_EQ(outcome.log, std::vector<std::string>{" AVI 2.0 files are not supported."});
    EXPECT_EQ(outcome.file, twoMovies);
  }
}

}  // namespace
}  // namespace sembrik
