#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/movies/process_run.h"

namespace sembrik::test {

// One pairing of video and audio codecs, as AVI downloads carry them.
struct CodecMix {
  std::string name;
  std::vector<std::string> videoArgs;
  bool withAudio = false;
  std::vector<std::string> audioArgs;
};

const std::vector<CodecMix>& codecMixes();

// Names a mix in test output.
inline void PrintTo(const CodecMix& mix, std::ostream* out) { *out << mix.name; }

// Frame rate and length of every clip: a key frame every half second gives several to seek past.
inline constexpr int kClipFramesPerSecond = 10;
inline constexpr int kClipSeconds = 4;

// Writes a 64x48 test-pattern clip (with a tone when the mix has audio) as an AVI file.
ProcessResult makeClip(const CodecMix& mix, const std::string& path);

// The same at 256x192 with noise and a high bit rate: 2 to 6 MB, room for several pieces of 16 KiB to 1 MiB.
ProcessResult makeLargeClip(const CodecMix& mix, const std::string& path);

}  // namespace sembrik::test
