/*
 * Judges a repaired file by collecting one message per failed check instead of stopping at the
 * first. The yardstick is built from the complete movie once and then looked up by raw chunk
 * bytes, so a chunk is recognised wherever the damage has moved it. The repaired file is read and
 * its index located first; the index, packet and seek checks depend on that index, while the VLC
 * and strip checks work from the file alone.
 */
#include "tests/movies/damage_checks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "tests/movies/vlc_playback.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

// Only ids that begin with two digits name a stream; the unsigned char cast keeps isdigit defined
// for bytes above 127.
bool isStreamId(const std::string& id) {
  return id.size() == 4 && std::isdigit(static_cast<unsigned char>(id[0])) && std::isdigit(static_cast<unsigned char>(id[1]));
}

// One packet as comparable text: stream 1, 417 bytes at 2012 gives "1:417@2012". Both lists must
// be built with it, or equal packets would not match.
std::string place(int stream, std::int64_t size, std::int64_t position) {
  return std::to_string(stream) + ":" + std::to_string(size) + "@" + std::to_string(position);
}

// The first place where the lists part, for a failure's message.
std::string firstDifference(const std::vector<std::string>& read, const std::vector<std::string>& indexed) {
  // Either list may run out first, so each iterator is tested against its end before it is read.
  const auto [r, i] = std::mismatch(read.begin(), read.end(), indexed.begin(), indexed.end());
  return "read " + (r == read.end() ? std::string("nothing") : *r) + " where the index has " +
         (i == indexed.end() ? std::string("nothing") : *i);
}

void checkIndex(const Bytes& file, const MovieLayout& layout, const std::vector<IndexRecord>& index,
                const DamagedCopy& copy, const CompleteClip& complete, std::vector<std::string>& problems) {
  int foreign = 0;
  std::string firstForeign;
  std::set<std::int64_t> indexed;
  for (const IndexRecord& entry : index) {
    // Recorded before the damaged chunk is skipped, so the count behind the damage sees every
    // entry of the index.
    indexed.insert(entry.offset);
    // An empty optional equals no offset, so without a chunk damaged in place no entry is excused.
    if (copy.damagedInPlace == entry.offset) continue;
    // The comparison covers the 8 header bytes as well as the data, so an entry with the right
    // offset but a wrong size fails too.
    if (!complete.chunkBytes.contains(chunkBytesAt(file, layout.moviBase + entry.offset, entry.size))) {
      if (foreign++ == 0) firstForeign = entry.id + " of " + std::to_string(entry.size) + " bytes at " + std::to_string(entry.offset);
    }
  }
  if (foreign > 0) {
    problems.push_back("original chunks: " + std::to_string(foreign) + " of " + std::to_string(index.size()) +
                       " entries name no chunk of the complete movie, the first " + firstForeign);
  }
  const auto kept = std::count_if(copy.intactBehind.begin(), copy.intactBehind.end(),
                                  [&](std::int64_t offset) { return indexed.contains(offset); });
  const auto intact = static_cast<std::int64_t>(copy.intactBehind.size());
  // Integer form of the 95 % limit: of 200 intact chunks 190 pass (19000 against 19000) and 189
  // fail. Zero intact chunks count as a failure, since the check would otherwise pass without
  // having tested anything.
  if (intact == 0 || kept * 100 < intact * 95) {
    problems.push_back("behind the damage: " + std::to_string(kept) + " of " + std::to_string(intact) +
                       " intact chunks indexed (at least 95 % must be)");
  }
}

void checkPackets(const std::string& repaired, const MovieLayout& layout, const std::vector<IndexRecord>& index,
                  std::vector<std::string>& problems) {
  std::vector<std::string> indexed;
  for (const IndexRecord& entry : index) {
    // Entries without data are left out because the comparison is about packets with data.
    if (entry.size == 0 || !isStreamId(entry.id)) continue;
    // The two digits give the stream number, "01wb" being stream 1. Index offsets count from the
    // movie list's base and point at the chunk header; adding 8 gives the position of the data.
    indexed.push_back(place((entry.id[0] - '0') * 10 + (entry.id[1] - '0'), entry.size, layout.moviBase + entry.offset + 8));
  }
  const PacketList probed = probePackets(repaired);
  std::vector<std::string> read;
  for (const Packet& packet : probed.packets) read.push_back(place(packet.stream, packet.size, packet.position));
  // Sorting both lists makes the order of reading irrelevant, while a packet missing or present
  // twice still shows.
  std::sort(indexed.begin(), indexed.end());
  std::sort(read.begin(), read.end());
  if (probed.run.exitCode != 0 || read != indexed) {
    problems.push_back("ffprobe read " + std::to_string(read.size()) + " packets for " + std::to_string(indexed.size()) +
                       " indexed chunks with data: " + firstDifference(read, indexed) + " " + probed.run.err.substr(0, 300));
  }
}

// A frame checksum line's last field: the decoded picture's hash.
std::string pictureHash(const SeekFrame& frame) { return frame.checksum.substr(frame.checksum.rfind(',') + 1); }

void checkSeek(const std::string& repaired, const Bytes& file, const MovieLayout& layout,
               const std::vector<IndexRecord>& index, const CompleteClip& complete, std::vector<std::string>& problems) {
  std::vector<const IndexRecord*> video;
  for (const IndexRecord& entry : index) {
    // The third character 'd' selects the video chunks, the same test yardstickOf uses to number
    // frames; the two must agree.
    if (entry.id.size() == 4 && entry.id[2] == 'd') video.push_back(&entry);
  }
  if (video.empty()) {
    problems.push_back("a seek to the second half: no video entry indexed");
    return;
  }
  // The AVI reader numbers the frames by their places in the index.
  const auto frame = static_cast<std::int64_t>(video.size() * 7 / 10);
  const double seconds = static_cast<double>(frame) / complete.framesPerSecond;
  const SeekFrame got = frameAfterSeek(repaired, seconds);
  const std::string where = "a seek to " + std::to_string(seconds) + " s (frame " + std::to_string(frame) + ")";
  if (got.pts != frame) {
    problems.push_back(where + " lands on frame " + std::to_string(got.pts) + " " + got.run.err.substr(0, 300));
    return;
  }
  // Frames lost or repeated in the damage shift the numbering, so the chunk's bytes are used to
  // find which frame of the complete movie this one was.
  const auto original = complete.videoFrames.find(chunkBytesAt(file, layout.moviBase + video[frame]->offset, video[frame]->size));
  if (original == complete.videoFrames.end()) {
    problems.push_back(where + " lands on a chunk the complete movie does not hold");
    return;
  }
  const SeekFrame wanted = frameAfterSeek(complete.path, static_cast<double>(original->second) / complete.framesPerSecond);
  // Only the hashes are compared, as the two frame numbers may rightly differ. The reference seek
  // must itself land on the expected frame, or its hash would prove nothing.
  if (wanted.pts != original->second || pictureHash(got) != pictureHash(wanted)) {
    problems.push_back(where + " decodes '" + got.checksum + "' where the complete movie decodes '" + wanted.checksum +
                       "' " + got.run.err.substr(0, 300));
  }
}

void checkVlc(const std::string& repaired, std::vector<std::string>& problems) {
  const VlcPlayback vlc = playWithVlc(repaired);
  if (!vlc.opened()) problems.push_back("VLC did not play it to its end: " + vlc.lastWords());
  if (const std::string warnings = vlc.indexWarnings(); !warnings.empty()) problems.push_back("VLC warns: " + warnings);
}

void checkStrip(const std::string& repaired, const DamagedCopy& copy, const std::string& cli,
                std::vector<std::string>& problems) {
  // Stripping a copy leaves the repaired file as it was, so it can be checked again.
  const std::string stripped = repaired + ".stripped";
  std::filesystem::copy_file(repaired, stripped, std::filesystem::copy_options::overwrite_existing);
  const ProcessResult run = runProcess({cli, "strip", stripped}, std::chrono::seconds(60));
  if (run.exitCode != 0 || readFile(stripped) != copy.bytes) {
    problems.push_back("strip: the damaged copy is not given back byte for byte: " + run.out + run.err);
  }
  std::filesystem::remove(stripped);
}

}  // namespace

std::string chunkBytesAt(const Bytes& file, std::int64_t at, std::int64_t size) {
  // A size from a damaged header or entry may reach past the file, so the end is clamped: 100 data
  // bytes at 990 in a file of 1000 yield 10 bytes.
  const std::int64_t end = std::min<std::int64_t>(at + 8 + size, static_cast<std::int64_t>(file.size()));
  if (at < 0 || at >= end) return {};
  return {file.begin() + at, file.begin() + end};
}

CompleteClip yardstickOf(const std::string& path, const Bytes& bytes, const MovieLayout& layout, int framesPerSecond) {
  CompleteClip clip{path, framesPerSecond, {}, {}};
  std::int64_t videoFrames = 0;
  for (const MovieChunk& chunk : layout.chunks) {
    std::string chunkBytes = chunkBytesAt(bytes, layout.moviBase + chunk.offset, chunk.size);
    // The number advances even when identical bytes are already in the map, so the first frame
    // keeps its entry and later frames keep their true numbers. The map takes its copy before the
    // next line moves the string away.
    if (chunk.id[2] == 'd') clip.videoFrames.emplace(chunkBytes, videoFrames++);
    clip.chunkBytes.insert(std::move(chunkBytes));
  }
  return clip;
}

std::vector<std::string> repairProblems(const std::string& repaired, const DamagedCopy& copy, const CompleteClip& complete,
                                        const std::string& cli) {
  std::vector<std::string> problems;
  const Bytes file = readFile(repaired);
  const MovieLayout layout = readMovieLayout(file);
  const auto index = findIndex(file, layout);
  if (!index) {
    // Without an index the three checks that read it are skipped; the VLC and strip checks still
    // run and report.
    problems.push_back("index: none found behind the movie list");
  } else {
    checkIndex(file, layout, *index, copy, complete, problems);
    checkPackets(repaired, layout, *index, problems);
    checkSeek(repaired, file, layout, *index, complete, problems);
  }
  checkVlc(repaired, problems);
  checkStrip(repaired, copy, cli, problems);
  return problems;
}

}  // namespace sembrik::test
