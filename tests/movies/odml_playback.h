#pragma once

// Whether a repaired AVI 2.0 movie plays exactly the chunks its download held, judged by the
// file's own indexes, ffprobe, ffmpeg and VLC against what they make of the complete movie.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/movies/media_probe.h"
#include "tests/movies/odml_layout.h"

namespace sembrik::test {

// What the players make of the complete movie: the yardstick for its copies.
struct CompleteMovie {
  std::string path;
  OdmlLayout layout;
  ProbedMovie probed;
  ProcessResult decoded;
  std::set<std::string> decoderLines;       // of `decoded`, addresses blanked
  std::map<std::int64_t, bool> writersKeys;  // the writer's key flags by data offset, from its index
};

CompleteMovie probeCompleteMovie(const std::string& path);

// A copy whose download ended at `keptUpTo`: the chunks that end at or before it, stream by stream.
struct KeptPart {
  std::int64_t keptUpTo = 0;
  std::vector<std::vector<StoredChunk>> streams;  // by stream number
  std::size_t video = 0;                          // the video stream's number
  std::size_t videoFrames() const { return streams[video].size(); }
};

KeptPart keptPart(const CompleteMovie& movie, std::int64_t keptUpTo);

// The complete movie's packets against its chunks: each chunk with data must be read whole, as
// packets of its stream, and nothing else; empty when so. The cut copies' packets are judged by it.
std::vector<std::string> packetCoverageProblems(const CompleteMovie& movie);

// What keeps the copy from playing exactly its kept chunks as the complete movie plays them:
// its super indexes must lead to them and nothing else; ffprobe must read their packets, and the
// video's duration must be theirs; seeks into the middle and near the end must give the complete
// movie's frames; decoding it all must bring no error the complete movie does not bring; VLC must
// open it without an index warning and take exactly them into its index. Empty when it does.
std::vector<std::string> playbackProblems(const std::string& file, const CompleteMovie& movie, const KeptPart& kept);

// The header counts (avih, each strh, dmlh) that claim more than the kept chunks hold, or that
// differ from the complete movie's where that claims no more.
std::vector<std::string> headerCountProblems(const std::string& file, const CompleteMovie& movie, const KeptPart& kept);

// ffmpeg's error lines with the addresses it prints blanked, so that runs compare.
std::set<std::string> decoderLines(const std::string& err);

}  // namespace sembrik::test
