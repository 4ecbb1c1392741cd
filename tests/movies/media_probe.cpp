#include "tests/movies/media_probe.h"

#include <cstdio>
#include <sstream>

namespace sembrik::test {
namespace {

const std::vector<std::string> kPacketFields = {"-show_entries", "packet=stream_index,size,pos,flags", "-of",
                                                 "csv=p=0"};

// Lines of "stream,size,pos,flags"; a line that does not read so is kept out and fails the caller's
// comparison by the count.
std::vector<Packet> parsePackets(const std::string& csv) {
  std::vector<Packet> packets;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    Packet packet;
    long long size = 0;
    long long position = 0;
    char flags[8] = {};
    if (std::sscanf(line.c_str(), "%d,%lld,%lld,%7s", &packet.stream, &size, &position, flags) != 4) continue;
    packet.size = size;
    packet.position = position;
    packet.key = flags[0] == 'K';
    packets.push_back(packet);
  }
  return packets;
}

std::string timeText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

PacketList probe(std::vector<std::string> command) {
  command.insert(command.end(), kPacketFields.begin(), kPacketFields.end());
  PacketList list;
  list.run = runProcess(command);
  list.packets = parsePackets(list.run.out);
  return list;
}

}  // namespace

PacketList probePackets(const std::string& path) { return probe({"ffprobe", "-v", "error", path}); }

StreamFramesList probeStreamFrames(const std::string& path) {
  StreamFramesList list;
  list.run = runProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_frames,nb_read_packets",
                         "-of", "csv=p=0", path});
  std::istringstream lines(list.run.out);
  std::string line;
  while (std::getline(lines, line)) {
    long long claimed = -1;
    long long read = -1;
    if (std::sscanf(line.c_str(), "%lld,%lld", &claimed, &read) != 2) continue;
    list.streams.push_back({claimed, read});
  }
  return list;
}

ProbedMovie probeMovie(const std::string& path) {
  ProbedMovie movie;
  movie.run = runProcess({"ffprobe", "-v", "error", "-show_data_hash", "adler32", "-show_entries",
                          "packet=stream_index,size,pos,flags,data_hash:stream=index,duration", "-of", "csv=p=1", path});
  std::istringstream lines(movie.run.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("packet,")) {
      // "packet,stream,size,pos,flags,adler32:hash"
      const std::size_t hashAt = line.rfind(',');
      std::vector<Packet> packet = parsePackets(line.substr(7, hashAt - 7));
      if (packet.size() != 1) continue;
      packet.front().dataHash = line.substr(hashAt + 1);
      movie.packets.push_back(packet.front());
      continue;
    }
    unsigned index = 0;
    double seconds = -1;
    if (std::sscanf(line.c_str(), "stream,%u,%lf", &index, &seconds) < 1) continue;
    if (movie.durations.size() <= index) movie.durations.resize(index + 1, -1);
    movie.durations[index] = seconds;
  }
  return movie;
}

SeekFrame frameAfterSeek(const std::string& path, double seconds) {
  SeekFrame frame;
  frame.run = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-copyts", "-ss", timeText(seconds), "-i", path, "-map",
                          "0:v:0", "-frames:v", "1", "-f", "framemd5", "-"});
  std::istringstream lines(frame.run.out);
  std::string line;
  while (std::getline(lines, line)) {
    long long dts = 0;
    long long pts = 0;
    if (line.starts_with("#") || std::sscanf(line.c_str(), "0, %lld, %lld,", &dts, &pts) != 2) continue;
    frame.pts = pts;
    frame.checksum = line;
  }
  return frame;
}

ProcessResult decodeAll(const std::string& path) {
  return runProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
}

ProcessResult decodeAfterSeek(const std::string& path, double seconds) {
  return runProcess(
      {"ffmpeg", "-nostdin", "-v", "error", "-ss", timeText(seconds), "-i", path, "-frames:v", "5", "-f", "null", "-"});
}

PacketList videoPacketAfterSeek(const std::string& path, double seconds) {
  return probe({"ffprobe", "-v", "error", "-select_streams", "v", "-read_intervals", timeText(seconds) + "%+#1", path});
}

}  // namespace sembrik::test
