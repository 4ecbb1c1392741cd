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
