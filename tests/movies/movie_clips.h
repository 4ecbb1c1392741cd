#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/movies/process_run.h"

namespace sembrik::test {

// A short test-pattern clip of one video encoder of ffmpeg, alone or with an audio codec, as AVI
// downloads carry them.
struct CodecMix {
  std::string name;
  std::string videoEncoder;
  std::vector<std::string> videoArgs;  // options of the encoder
  bool withAudio = false;
  std::vector<std::string> audioArgs;
  std::string size = "64x48";
  int framesPerSecond = 10;
  int seconds = 4;
  // Why a rebuilt index cannot carry the encoder's key flags, for a codec whose frames do not
  // tell them apart; empty for every other codec.
  std::string keyFramesUnmarked;
  // Why ffmpeg's decoder cannot judge a seek into the clip; empty for every other codec.
  std::string seekUnjudged;

  // Into the middle of the clip: past several key frames, before the end of a copy cut in its
  // last chunk.
  double seekSeconds() const { return seconds * 0.55; }
};

// The mixes of common downloads: MPEG-4, MS-MPEG-4 and H.264 with MPEG audio, Motion JPEG with
// PCM, raw video.
const std::vector<CodecMix>& codecMixes();
// Every other video encoder of Debian's ffmpeg that writes AVI, alone in its clip.
const std::vector<CodecMix>& videoEncoderClips();

// Names a mix in test output.
inline void PrintTo(const CodecMix& mix, std::ostream* out) { *out << mix.name; }

// Whether this ffmpeg has the encoder (builds other than Debian's may lack some).
bool ffmpegHasEncoder(const std::string& encoder);

// Writes the mix's clip as an AVI file.
ProcessResult makeClip(const CodecMix& mix, const std::string& path);

// The same at 256x192 with noise and a high bit rate: 2 to 6 MB, room for several pieces of 16 KiB to 1 MiB.
ProcessResult makeLargeClip(const CodecMix& mix, const std::string& path);

}  // namespace sembrik::test
