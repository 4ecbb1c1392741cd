#pragma once

// Whether a repaired damaged copy plays what its download held intact, judged by its bytes against
// the complete movie, by ffprobe, ffmpeg and VLC, and by the strip.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/movies/damage_plan.h"
#include "tests/movies/media_probe.h"

namespace sembrik::test {

// The yardstick: the complete movie's chunks, header and data, and its video frames' numbers by
// the bytes of their chunks.
struct CompleteClip {
  std::string path;
  int framesPerSecond = 0;
  std::set<std::string> chunkBytes;
  std::map<std::string, std::int64_t> videoFrames;
};

CompleteClip yardstickOf(const std::string& path, const Bytes& bytes, const MovieLayout& layout, int framesPerSecond);

// The header and data of the chunk whose header stands at the file offset, as far as the file holds it.
std::string chunkBytesAt(const Bytes& file, std::int64_t at, std::int64_t size);

// What keeps the repaired copy from being sound, one line per failed check, each line starting with
// the check's name; empty when it is sound. The index must hold original chunks only (the chunk the
// damage began in aside, where the copy allows it) and at least 95 % of the intact chunks behind
// the damage; ffprobe must read exactly the indexed chunks with data; a seek into the second half
// must decode the complete movie's frame; VLC must open it without an index warning; and a strip
// with the command line `cli` must give the damaged copy back byte for byte. The strip works on a
// copy of the file beside it.
std::vector<std::string> repairProblems(const std::string& repaired, const DamagedCopy& copy, const CompleteClip& complete,
                                        const std::string& cli);

}  // namespace sembrik::test
