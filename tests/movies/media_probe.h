#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/movies/process_run.h"

namespace sembrik::test {

// A packet as ffprobe's demuxer hands it out.
struct Packet {
  int stream = 0;
  std::int64_t size = 0;
  std::int64_t position = 0;  // of the chunk's data in the file
  bool key = false;
  std::string dataHash;  // where asked for: a checksum of its bytes
};

struct PacketList {
  ProcessResult run;
  std::vector<Packet> packets;
};

// Every packet of the file, in file order.
PacketList probePackets(const std::string& path);

// What ffprobe says of each stream: the frames its header claims and the packets it reads.
struct StreamFrames {
  std::int64_t claimed = -1;  // nb_frames
  std::int64_t read = -1;     // nb_read_packets
};

struct StreamFramesList {
  ProcessResult run;
  std::vector<StreamFrames> streams;  // by stream index
};

StreamFramesList probeStreamFrames(const std::string& path);

// Every packet with a checksum of its bytes, and each stream's duration in seconds (negative where
// ffprobe gives none), from one read of the file.
struct ProbedMovie {
  ProcessResult run;
  std::vector<Packet> packets;
  std::vector<double> durations;  // by stream index
};

ProbedMovie probeMovie(const std::string& path);

// The first video frame ffmpeg puts out after seeking to the time, with the file's own timestamps.
struct SeekFrame {
  ProcessResult run;
  std::int64_t pts = -1;  // in the stream's time base; -1 without a frame
  std::string checksum;   // the frame checksum line: stream, dts, pts, duration, size, hash
};

SeekFrame frameAfterSeek(const std::string& path, double seconds);

// `ffmpeg -v error -i FILE -f null -`: decodes every stream; errors land in err.
ProcessResult decodeAll(const std::string& path);

// Seeks to the time, then decodes a few video frames.
ProcessResult decodeAfterSeek(const std::string& path, double seconds);

// The first video packet the demuxer reads after seeking to the time: where the index sends it.
PacketList videoPacketAfterSeek(const std::string& path, double seconds);

}  // namespace sembrik::test
