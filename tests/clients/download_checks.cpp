/*
 * Judges a rebuilt movie file against the complete movie and the partial download it came from.
 * chunksWritten compares bytes to tell which chunks the client wrote, indexOf reads the index out
 * of the rebuilt file, and indexFaults sets the two against each other. packetFaults takes the
 * same index and compares it with the packet positions ffprobe reports. Faults come back as lines
 * of text instead of failing a test here, so a caller can print them next to its own context.
 */
#include "tests/clients/download_checks.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/movies/media_probe.h"

namespace sembrik::test {
namespace {

// An AVI chunk id is a two-digit stream number and a two-letter kind: dc is a compressed video
// frame, db an uncompressed one.
bool isVideo(const std::string& id) { return id.ends_with("dc") || id.ends_with("db"); }

// As a set, the lines lose their order and their repeats. Cutting out the address turns "[mpeg4 @
// 0x5581d2] text" into "[mpeg4] text", so the same message from two runs compares equal.
std::set<std::string> linesOf(const std::string& text) {
  static const std::regex address(" @ 0x[0-9a-f]+");
  std::set<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.insert(std::regex_replace(line, address, ""));
  return lines;
}

// The first few of a list of places, enough to find them again.
std::string someOf(const std::vector<std::int64_t>& places) {
  std::string text;
  // Each place brings its own leading space, so callers end their text with a colon and no space.
  // Offsets 4 and 18 give " 4 18"; a sixth place shows only as " ...".
  for (std::size_t i = 0; i < std::min<std::size_t>(places.size(), 5); ++i) text += " " + std::to_string(places[i]);
  return text + (places.size() > 5 ? " ..." : "");
}

}  // namespace

std::vector<ChunkWritten> chunksWritten(const Bytes& movie, const Bytes& partial) {
  const MovieLayout layout = readMovieLayout(movie);
  const auto partialSize = std::ssize(partial);
  std::vector<ChunkWritten> chunks;
  for (const MovieChunk& chunk : layout.chunks) {
    const std::int64_t start = layout.moviBase + chunk.offset;
    // The end takes in the pad byte of an odd-sized chunk, so a chunk cut just before its pad byte
    // does not count as written.
    const std::int64_t end = layout.moviBase + chunk.end();
    ChunkWritten judged{chunk};
    judged.written = end <= partialSize && std::equal(movie.begin() + start, movie.begin() + end, partial.begin() + start);
    if (judged.written && partial[static_cast<std::size_t>(end - 1)] == 0) {
      std::int64_t at = end;
      while (at < partialSize && partial[static_cast<std::size_t>(at)] == 0 && movie[static_cast<std::size_t>(at)] == 0) ++at;
      // The loop passes zeros that the movie has too. It stops at the file's end or at a zero
      // where the movie has another value, both unwritten space, or at a byte that is not zero,
      // which shows the client wrote on from here and the chunk must be indexed.
      judged.mayGoUnindexed = at == partialSize || partial[static_cast<std::size_t>(at)] == 0;
    }
    chunks.push_back(judged);
  }
  return chunks;
}

FoundIndex indexOf(const Bytes& rebuilt) {
  FoundIndex found;
  const MovieLayout layout = readMovieLayout(rebuilt);
  found.moviBase = layout.moviBase;
  if (auto entries = findIndex(rebuilt, layout)) {
    found.present = true;
    found.entries = std::move(*entries);
  }
  return found;
}

std::vector<std::string> indexFaults(const Bytes& movie, const std::vector<ChunkWritten>& chunks,
                                     const Bytes& rebuilt, const FoundIndex& index) {
  std::vector<std::string> faults;
  const bool anyWritten = std::any_of(chunks.begin(), chunks.end(), [](const ChunkWritten& c) { return c.written; });
  if (!index.present) {
    if (anyWritten) faults.push_back("no idx1 found behind the movie list, though chunks were wholly written");
    return faults;
  }
  // The pointers lead into the caller's list, which must not change while the map is in use.
  std::map<std::int64_t, const ChunkWritten*> chunkAt;
  for (const ChunkWritten& judged : chunks) chunkAt[judged.chunk.offset] = &judged;

  std::set<std::int64_t> indexed;
  std::vector<std::int64_t> strays, unwritten, wrongBytes, twice;
  for (const IndexRecord& entry : index.entries) {
    const auto found = chunkAt.find(entry.offset);
    // A stray entry is not noted as indexed. An entry with the right offset but a wrong size
    // therefore gives two faults: the stray itself, and its chunk as left out if that was wholly
    // written.
    if (found == chunkAt.end() || found->second->chunk.id != entry.id || found->second->chunk.size != entry.size) {
      strays.push_back(entry.offset);
      continue;
    }
    if (!indexed.insert(entry.offset).second) twice.push_back(entry.offset);
    if (!found->second->written) {
      unwritten.push_back(entry.offset);
      continue;
    }
    // One start serves both files, so the movie list has to begin at the same place in the rebuilt
    // file as in the movie.
    const std::int64_t start = index.moviBase + entry.offset;
    const std::int64_t end = index.moviBase + found->second->chunk.end();
    if (end > std::ssize(rebuilt) || !std::equal(movie.begin() + start, movie.begin() + end, rebuilt.begin() + start)) {
      wrongBytes.push_back(entry.offset);
    }
  }
  std::vector<std::int64_t> missed;
  for (const ChunkWritten& judged : chunks) {
    if (judged.written && !judged.mayGoUnindexed && indexed.count(judged.chunk.offset) == 0) {
      missed.push_back(judged.chunk.offset);
    }
  }
  const auto report = [&](const std::vector<std::int64_t>& offsets, const std::string& what) {
    if (offsets.empty()) return;
    faults.push_back(std::to_string(offsets.size()) + " " + what + " (offsets from movi:" + someOf(offsets) + ")");
  };
  report(strays, "index entries that name no chunk of the movie with that id and size");
  report(unwritten, "index entries on chunks the client had not wholly written");
  report(twice, "chunks indexed twice");
  report(wrongBytes, "indexed chunks whose bytes are not the movie's");
  report(missed, "wholly written chunks left out of the index");
  return faults;
}

std::vector<std::string> packetFaults(const std::string& rebuiltPath, const FoundIndex& index) {
  std::map<int, std::set<std::int64_t>> expected;
  for (const IndexRecord& entry : index.entries) {
    if (entry.size == 0 || entry.id.size() != 4) continue;
    // Packet positions are taken to point at a chunk's data, 8 bytes behind its start, past the id
    // and the size. An entry "01wb" at offset 18 is expected in stream 1 at moviBase + 26.
    expected[std::stoi(entry.id.substr(0, 2))].insert(index.moviBase + entry.offset + 8);
  }
  const PacketList probed = probePackets(rebuiltPath);
  std::vector<std::string> faults;
  if (probed.run.exitCode != 0) faults.push_back("ffprobe failed: " + probed.run.err);
  std::map<int, std::set<std::int64_t>> read;
  for (const Packet& packet : probed.packets) read[packet.stream].insert(packet.position);
  std::set<int> streams;
  for (const auto& [stream, ignored] : expected) streams.insert(stream);
  for (const auto& [stream, ignored] : read) streams.insert(stream);
  // Streams from both sides are visited, so one that ffprobe did not read at all is still
  // reported; operator[] supplies the empty set for the side that lacks it.
  for (const int stream : streams) {
    std::vector<std::int64_t> extra, unread;
    std::set_difference(read[stream].begin(), read[stream].end(), expected[stream].begin(), expected[stream].end(),
                        std::back_inserter(extra));
    std::set_difference(expected[stream].begin(), expected[stream].end(), read[stream].begin(), read[stream].end(),
                        std::back_inserter(unread));
    const std::string name = "stream " + std::to_string(stream) + ": ";
    if (!extra.empty()) {
      faults.push_back(name + std::to_string(extra.size()) + " packets read that are not indexed chunks (positions:" +
                       someOf(extra) + ")");
    }
    if (!unread.empty()) {
      faults.push_back(name + std::to_string(unread.size()) + " indexed chunks not read (positions:" + someOf(unread) + ")");
    }
  }
  return faults;
}

std::vector<std::string> newErrorLines(const std::string& movieErrors, const std::string& rebuiltErrors) {
  const std::set<std::string> known = linesOf(movieErrors);
  std::vector<std::string> added;
  for (const std::string& line : linesOf(rebuiltErrors)) {
    if (known.count(line) == 0) added.push_back(line);
  }
  return added;
}

double middleOfIndexedVideo(const Bytes& movie, const FoundIndex& index, int framesPerSecond) {
  std::map<std::int64_t, int> frameAt;
  for (const MovieChunk& chunk : readMovieLayout(movie).chunks) {
    // The map's size before the insertion is the frame number: 0 for the first video chunk, 1 for
    // the next. Counting in the movie keeps the time right where the index has gaps.
    if (isVideo(chunk.id)) frameAt.emplace(chunk.offset, static_cast<int>(frameAt.size()));
  }
  std::vector<int> frames;
  for (const IndexRecord& entry : index.entries) {
    if (const auto found = frameAt.find(entry.offset); found != frameAt.end() && isVideo(entry.id)) {
      frames.push_back(found->second);
    }
  }
  if (frames.empty()) return -1;
  std::sort(frames.begin(), frames.end());
  // With an even count this takes the later of the two middle frames: frames 0 to 3 at 25 per
  // second give frame 2, or 0.08 seconds.
  return static_cast<double>(frames[frames.size() / 2]) / framesPerSecond;
}

std::string firstDifference(const Bytes& expected, const Bytes& actual) {
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  // When one file is the beginning of the other, the mismatch lies at the shorter one's end: 8
  // bytes against 10 give offset 8 and no differing bytes.
  if (e == expected.end() && a == actual.end()) return "";
  const auto at = e - expected.begin();
  std::int64_t differing = 0;
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) differing += expected[i] != actual[i];
  return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size()) +
         ", first difference at offset " + std::to_string(at) + ", " + std::to_string(differing) +
         " bytes differ within the shorter";
}

}  // namespace sembrik::test
