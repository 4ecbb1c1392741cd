/*
 * Compares an AVI copy with the complete movie by the copy's own indexes, ffprobe's packets,
 * seeks, a full decode and what VLC reports. probeCompleteMovie() gathers the reference,
 * keptPart() picks the chunks that end by a cut, and playbackProblems() runs the checks, which
 * append worded problems to one shared list, so that one run can show several. The comparisons
 * rest on the kept chunks lying at the same file offsets in both movies: data offsets serve as
 * keys for key flags, packets and index entries alike.
 */
#include "tests/movies/odml_playback.h"

#include <algorithm>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/movies/vlc_playback.h"

namespace sembrik::test {
namespace {

using Problems = std::vector<std::string>;

// Stream 3 gives "ix03" and stream 12 "ix12"; the two digits hold only for stream numbers below
// 100.
std::string indexIdOf(std::size_t stream) {
  return std::string("ix") + static_cast<char>('0' + stream / 10) + static_cast<char>('0' + stream % 10);
}

std::string describe(const IndexedChunk& chunk) {
  return std::to_string(chunk.size) + "@" + std::to_string(chunk.dataAt) + (chunk.key ? " key" : "");
}

// Where two lists of the same kind first part, for a failure's message.
template <typename T, typename Text>
std::string whereTheyPart(const std::vector<T>& found, const std::vector<T>& expected, Text text) {
  // With both ends given, mismatch stops at the end of the shorter list, so either iterator may be
  // at its end and must not be read then. Lists {a, b} and {a, b, c} part at 2: "nothing instead
  // of c".
  const auto [got, wanted] = std::mismatch(found.begin(), found.end(), expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(got - found.begin());
  return "; first difference at " + std::to_string(at) + ": " + (got == found.end() ? "nothing" : text(*got)) +
         " instead of " + (wanted == expected.end() ? "nothing" : text(*wanted));
}

// The entries a standard index of the kept chunks holds; key flags for video only, as the writers
// mark audio differently (GStreamer marks none of it).
std::vector<IndexedChunk> expectedEntries(const std::vector<StoredChunk>& kept, const CompleteMovie& movie, bool video) {
  std::vector<IndexedChunk> entries;
  for (const StoredChunk& chunk : kept) {
    // The writer's flags are found by data offset, which a cut does not move. A chunk that the
    // writer's index does not name counts as no key frame.
    const auto key = movie.writersKeys.find(chunk.dataAt());
    entries.push_back({chunk.dataAt(), chunk.size, video && key != movie.writersKeys.end() && key->second});
  }
  return entries;
}

// Follows each super index entry of the copy to its standard index, checks that index's header
// fields, and joins the entries of a stream's indexes into one list. That list must equal the kept
// chunks in order, so a missing, extra, repeated or misplaced entry shows. An unreadable layout or
// a wrong stream count ends the check early, as the loop below reads both movies by the same
// stream numbers.
void indexProblems(const std::string& file, const CompleteMovie& movie, const KeptPart& kept, Problems& problems) {
  OdmlLayout layout;
  try {
    layout = readOdmlLayout(file);
  } catch (const std::exception& error) {
    problems.push_back(std::string("layout: ") + error.what());
    return;
  }
  if (layout.streams.size() != kept.streams.size()) {
    problems.push_back("header list: " + std::to_string(layout.streams.size()) + " streams instead of " +
                       std::to_string(kept.streams.size()));
    return;
  }
  for (std::size_t s = 0; s < kept.streams.size(); ++s) {
    const std::string stream = "stream " + std::to_string(s);
    const std::string chunkId = movie.layout.streams[s].superIndexId;
    const bool video = s == kept.video;
    if (layout.streams[s].superIndexId != chunkId) {
      problems.push_back(stream + ": super index of chunks '" + layout.streams[s].superIndexId + "' instead of '" + chunkId + "'");
    }
    std::vector<IndexedChunk> found;
    for (const SuperIndexEntry& entry : layout.streams[s].superIndex) {
      const std::string where = stream + ": the super index entry for offset " + std::to_string(entry.offset);
      const auto index = readStandardIndex(file, static_cast<std::int64_t>(entry.offset));
      if (!index) {
        problems.push_back(where + " leads to no standard index");
        continue;
      }
      // The super index entry's size counts the index chunk's 8 header bytes, which the chunk's
      // own size leaves out: an index of 4088 bytes needs an entry of 4096. A mismatch is
      // reported, but its entries are still collected for the comparison below.
      if (index->id != indexIdOf(s) || index->type != 1 || index->subType != 0 || index->chunkId != chunkId ||
          entry.size != index->size + 8) {
        problems.push_back(where + " of size " + std::to_string(entry.size) + " leads to '" + index->id + "' of " +
                           std::to_string(index->size) + " bytes, type " + std::to_string(index->type) + "/" +
                           std::to_string(index->subType) + ", of chunks '" + index->chunkId + "'");
      }
      // A video entry's duration counts frames, and each chunk of the video stream is taken as one
      // frame. Other streams are not held to this.
      if (video && entry.duration != index->entries.size()) {
        problems.push_back(where + " gives a duration of " + std::to_string(entry.duration) + " frames for " +
                           std::to_string(index->entries.size()) + " entries");
      }
      // Taken by value, so that the key flag can be cleared for streams other than video, just as
      // expectedEntries() does; otherwise the two lists would differ by flags alone.
      for (IndexedChunk chunk : index->entries) {
        chunk.key = video && chunk.key;
        found.push_back(chunk);
      }
    }
    const std::vector<IndexedChunk> expected = expectedEntries(kept.streams[s], movie, video);
    if (found != expected) {
      problems.push_back(stream + ": its standard indexes hold " + std::to_string(found.size()) + " chunks instead of the " +
                         std::to_string(expected.size()) + " kept ones" +
                         whereTheyPart(found, expected, [](const IndexedChunk& c) { return describe(c); }));
    }
  }
}

// The kept chunks' data, to find the one a packet comes from.
class KeptData {
public:
  // Merges the streams' chunks into one list in file order, which the binary search in holding()
  // needs. The chunks are copied, so the KeptPart may go away, but the pointers that holding()
  // returns live only as long as this object.
  explicit KeptData(const KeptPart& kept) {
    for (const auto& stream : kept.streams) chunks_.insert(chunks_.end(), stream.begin(), stream.end());
    std::sort(chunks_.begin(), chunks_.end(), [](const StoredChunk& a, const StoredChunk& b) { return a.at < b.at; });
  }

  // Finds the last chunk whose data starts at or before the position, then checks that the
  // position lies before that data's end. Data at 1000 of 200 bytes holds 1000 to 1199; 1200 gives
  // nullptr unless another chunk's data starts there. A chunk without data holds no position.
  const StoredChunk* holding(std::int64_t position) const {
    auto after = std::upper_bound(chunks_.begin(), chunks_.end(), position,
                                  [](std::int64_t p, const StoredChunk& c) { return p < c.dataAt(); });
    if (after == chunks_.begin()) return nullptr;
    const StoredChunk& chunk = *(after - 1);
    return position < chunk.dataAt() + chunk.size ? &chunk : nullptr;
  }

private:
  std::vector<StoredChunk> chunks_;
};

// A stream's packets in file order as "size@position checksum", with " key" for video key frames
// only.
std::vector<std::string> packetsOf(const std::vector<Packet>& packets, std::size_t stream, bool video) {
  std::vector<Packet> of;
  std::copy_if(packets.begin(), packets.end(), std::back_inserter(of),
               [&](const Packet& p) { return p.stream == static_cast<int>(stream); });
  // Ordered by position, so that the order in which ffprobe lists the packets does not matter to
  // the comparison.
  std::sort(of.begin(), of.end(), [](const Packet& a, const Packet& b) { return a.position < b.position; });
  std::vector<std::string> places;
  for (const Packet& p : of) {
    places.push_back(std::to_string(p.size) + "@" + std::to_string(p.position) + " " + p.dataHash + (video && p.key ? " key" : ""));
  }
  return places;
}

// Takes the expected packets from ffprobe's reading of the complete movie, keeping those that
// start inside a kept chunk, and compares size, position and checksum stream by stream. This way a
// chunk that ffprobe splits into several packets needs no special case.
void packetProblems(const ProbedMovie& probed, const CompleteMovie& movie, const KeptPart& kept, Problems& problems) {
  if (probed.run.exitCode != 0 || !probed.run.err.empty()) {
    problems.push_back("ffprobe ended with " + std::to_string(probed.run.exitCode) + ": " + probed.run.err);
  }
  const KeptData data(kept);
  std::vector<Packet> fromKeptChunks;
  std::copy_if(movie.probed.packets.begin(), movie.probed.packets.end(), std::back_inserter(fromKeptChunks),
               [&](const Packet& p) { return data.holding(p.position) != nullptr; });
  for (std::size_t s = 0; s < kept.streams.size(); ++s) {
    const bool video = s == kept.video;
    const std::vector<std::string> found = packetsOf(probed.packets, s, video);
    const std::vector<std::string> expected = packetsOf(fromKeptChunks, s, video);
    if (found == expected) continue;
    // Only for the message: distinct chunks are counted by their offset, since several packets may
    // come from one chunk, and are set against the kept chunks that have data to read.
    std::set<std::int64_t> chunksRead;
    for (const Packet& p : probed.packets) {
      const StoredChunk* chunk = data.holding(p.position);
      if (p.stream == static_cast<int>(s) && chunk != nullptr) chunksRead.insert(chunk->at);
    }
    const auto withData = std::count_if(kept.streams[s].begin(), kept.streams[s].end(), [](const StoredChunk& c) { return c.size > 0; });
    problems.push_back("ffprobe read " + std::to_string(found.size()) + " packets of stream " + std::to_string(s) + " from " +
                       std::to_string(chunksRead.size()) + " of its " + std::to_string(withData) +
                       " kept chunks with data, instead of their " + std::to_string(expected.size()) + " packets" +
                       whereTheyPart(found, expected, [](const std::string& p) { return p; }));
  }

  const StreamLayout& video = movie.layout.streams[kept.video];
  // Scale over rate is the length of one frame, and the reported duration may be off by one frame
  // either way. At 1/25, 1300 frames last 52 s, and 51.96 s to 52.04 s passes. A duration that
  // ffprobe did not give becomes -1, which falls below the range for frames shorter than a second.
  const double frame = static_cast<double>(video.scale) / video.rate;
  const double duration = static_cast<double>(kept.videoFrames()) * frame;
  const double reported = kept.video < probed.durations.size() ? probed.durations[kept.video] : -1;
  if (reported < duration - frame || reported > duration + frame) {
    std::ostringstream message;
    message << "ffprobe gives the video a duration of " << reported << " s instead of " << duration << " s ("
            << kept.videoFrames() << " frames)";
    problems.push_back(message.str());
  }
}

void seekProblems(const std::string& file, const CompleteMovie& movie, const KeptPart& kept, Problems& problems) {
  // The frame numbers are unsigned, so with fewer than two frames the subtraction of 2 below would
  // wrap to a huge number. With three frames both seeks go to frame 1.
  if (kept.videoFrames() < 3) return;
  const StreamLayout& video = movie.layout.streams[kept.video];
  // The middle and the last frame but one: of 1300 frames, 650 and 1298. At 25 frames per second
  // the first is sought at 26 s.
  for (const std::size_t frame : {kept.videoFrames() / 2, kept.videoFrames() - 2}) {
    const double seconds = static_cast<double>(frame) * video.scale / video.rate;
    const SeekFrame expected = frameAfterSeek(movie.path, seconds);
    const SeekFrame landed = frameAfterSeek(file, seconds);
    // The same time is sought in both movies and the frame checksum lines are compared whole.
    // Anything ffmpeg prints for the copy counts as a problem even when the frame is right.
    if (landed.run.exitCode != 0 || !landed.run.err.empty() || landed.checksum != expected.checksum) {
      problems.push_back("a seek to frame " + std::to_string(frame) + " of " + std::to_string(kept.videoFrames()) + " gives '" +
                         landed.checksum + "' instead of '" + expected.checksum + "'" +
                         (landed.run.err.empty() ? "" : ", ffmpeg says: " + landed.run.err));
    }
  }
}

void decodeProblems(const ProcessResult& decoded, const CompleteMovie& movie, Problems& problems) {
  if (decoded.exitCode != 0) problems.push_back("ffmpeg decoding it all ended with " + std::to_string(decoded.exitCode));
  int shown = 0;
  for (const std::string& line : decoderLines(decoded.err)) {
    // The count rises only for lines that the complete movie's decoding did not print, so known
    // lines do not use up the five that are shown.
    if (movie.decoderLines.count(line) == 0 && ++shown <= 5) {
      problems.push_back("ffmpeg decoding it all says what it does not say of the complete movie: " + line);
    }
  }
}

void vlcProblems(const VlcPlayback& vlc, const KeptPart& kept, Problems& problems) {
  // Without playback the entry counts would say nothing about the copy, so the one message stands
  // for the rest.
  if (!vlc.opened()) {
    problems.push_back("VLC did not open and play it: " + vlc.lastWords());
    return;
  }
  if (!vlc.indexWarnings().empty()) problems.push_back("VLC warns: " + vlc.indexWarnings());
  const std::map<int, std::int64_t> entries = vlc.indexEntries();
  for (std::size_t s = 0; s < kept.streams.size(); ++s) {
    const auto found = entries.find(static_cast<int>(s));
    // A stream that VLC does not mention counts as zero entries, which is right when the cut kept
    // none of its chunks and a problem otherwise.
    const std::int64_t taken = found == entries.end() ? 0 : found->second;
    if (taken != static_cast<std::int64_t>(kept.streams[s].size())) {
      problems.push_back("VLC took " + std::to_string(taken) + " index entries of stream " + std::to_string(s) + " instead of " +
                         std::to_string(kept.streams[s].size()));
    }
  }
}

}  // namespace

// Turns "[mpeg4 @ 0x55d0c8]" into "[mpeg4 @ 0x]", as the addresses change from run to run. The set
// merges equal lines and drops their order, so how often a message came is not compared.
std::set<std::string> decoderLines(const std::string& err) {
  static const std::regex address("0x[0-9a-f]+");
  std::set<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.insert(std::regex_replace(line, address, "0x"));
  return lines;
}

// Reads the layout, probes the packets and decodes the movie in full, then collects the key flags
// from the writer's standard indexes, as expectedEntries() has no other source for them. A super
// index entry that leads nowhere throws, since a reference with gaps would pass wrong flags on to
// the judgement of the copies.
CompleteMovie probeCompleteMovie(const std::string& path) {
  CompleteMovie movie{path, readOdmlLayout(path), probeMovie(path), decodeAll(path), {}, {}};
  movie.decoderLines = decoderLines(movie.decoded.err);
  for (const StreamLayout& stream : movie.layout.streams) {
    for (const SuperIndexEntry& entry : stream.superIndex) {
      const auto index = readStandardIndex(path, static_cast<std::int64_t>(entry.offset));
      if (!index) throw std::runtime_error("the writer's super index leads to no standard index");
      for (const IndexedChunk& chunk : index->entries) movie.writersKeys[chunk.dataAt] = chunk.key;
    }
  }
  return movie;
}

KeptPart keptPart(const CompleteMovie& movie, std::int64_t keptUpTo) {
  const std::int64_t video = movie.layout.videoStream();
  // The video number becomes an unsigned index into `streams`, so a negative one must not get past
  // this point.
  if (video < 0) throw std::runtime_error("movie without video");
  KeptPart kept{keptUpTo, {}, static_cast<std::size_t>(video)};
  for (std::size_t s = 0; s < movie.layout.streams.size(); ++s) {
    kept.streams.push_back(movie.layout.streamChunks(static_cast<int>(s), keptUpTo));
  }
  return kept;
}

// Adds up the packet bytes read from each chunk and compares the sum with the chunk's size, so a
// chunk of 1000 bytes may be read as packets of 600 and 400.
std::vector<std::string> packetCoverageProblems(const CompleteMovie& movie) {
  const KeptPart whole = keptPart(movie, movie.layout.fileSize);
  const KeptData data(whole);
  std::map<std::int64_t, std::int64_t> read;  // bytes by chunk
  Problems problems;
  for (const Packet& p : movie.probed.packets) {
    const StoredChunk* chunk = data.holding(p.position);
    if (chunk == nullptr || chunk->stream() != p.stream) {
      problems.push_back("a packet of stream " + std::to_string(p.stream) + " at " + std::to_string(p.position) +
                         " comes from no chunk of its stream");
      // The chunk may be null here, and bytes credited to another stream's chunk would upset that
      // chunk's sum.
      continue;
    }
    read[chunk->at] += p.size;
  }
  for (const auto& stream : whole.streams) {
    for (const StoredChunk& chunk : stream) {
      // A chunk that no packet came from reads as 0 through the map's default: right for an empty
      // chunk, a problem for one with data.
      if (read[chunk.at] != chunk.size) {
        problems.push_back("chunk " + chunk.id + " at " + std::to_string(chunk.at) + " of " + std::to_string(chunk.size) +
                           " bytes is read as " + std::to_string(read[chunk.at]));
      }
    }
  }
  return problems;
}

// Starts the decoding and VLC on their own threads, runs the index, packet and seek checks on this
// one, then collects both results. The threads hold references to the arguments, which is sound
// because futures from std::async wait in their destructors, even when a check throws. An
// exception inside a thread comes out of get(). The file must not change until this returns.
std::vector<std::string> playbackProblems(const std::string& file, const CompleteMovie& movie, const KeptPart& kept) {
  // Decoding a gigabyte takes longest by far; the other players run beside it. The complete
  // movie's own decoding is at hand.
  std::future<ProcessResult> decoded = std::async(std::launch::async, [&] {
    return file == movie.path ? movie.decoded : decodeAll(file);
  });
  std::future<VlcPlayback> vlc = std::async(std::launch::async, [&file] { return openWithVlc(file); });
  Problems problems;
  indexProblems(file, movie, kept, problems);
  packetProblems(probeMovie(file), movie, kept, problems);
  seekProblems(file, movie, kept, problems);
  vlcProblems(vlc.get(), kept, problems);
  decodeProblems(decoded.get(), movie, problems);
  return problems;
}

// Compares the copy's header counts with the smaller of what the complete movie's header says and
// what the kept chunks hold.
std::vector<std::string> headerCountProblems(const std::string& file, const CompleteMovie& movie, const KeptPart& kept) {
  OdmlLayout layout;
  try {
    layout = readOdmlLayout(file);
  } catch (const std::exception& error) {
    return {std::string("layout: ") + error.what()};
  }
  if (layout.streams.size() != kept.streams.size()) return {"header list: a different number of streams"};
  Problems problems;
  // A count that claims more than the kept chunks hold must say what they hold; any other stays.
  const auto expectCount = [&](const std::string& what, std::int64_t found, std::int64_t original, std::int64_t held) {
    // Written 1300 with 500 kept must read 500; written 800 with 1000 kept stays 800.
    const std::int64_t wanted = std::min(original, held);
    if (found != wanted) {
      problems.push_back(what + " " + std::to_string(found) + " instead of " + std::to_string(wanted) + " (written " +
                         std::to_string(original) + ", kept " + std::to_string(held) + ")");
    }
  };
  const auto videoFrames = static_cast<std::int64_t>(kept.videoFrames());
  expectCount("avih total frames", layout.totalFrames, movie.layout.totalFrames, videoFrames);
  // Checked only if the complete movie has this count; a copy that lost it is read as 0.
  if (movie.layout.odmlTotalFrames) {
    expectCount("dmlh total frames", layout.odmlTotalFrames.value_or(0), *movie.layout.odmlTotalFrames, videoFrames);
  }
  for (std::size_t s = 0; s < kept.streams.size(); ++s) {
    const StreamLayout& written = movie.layout.streams[s];
    std::int64_t held = static_cast<std::int64_t>(kept.streams[s].size());
    // For streams with a fixed sample size other than video, the length counts samples rather than
    // chunks: 3528 kept bytes at 2 bytes a sample make 1764. The division rounds down, so a
    // partial sample is not claimed.
    if (written.type != "vids" && written.sampleSize > 0) {
      std::int64_t bytes = 0;
      for (const StoredChunk& chunk : kept.streams[s]) bytes += chunk.size;
      held = bytes / written.sampleSize;
    }
    expectCount("stream " + std::to_string(s) + " strh length", layout.streams[s].length, written.length, held);
  }
  return problems;
}

}  // namespace sembrik::test
