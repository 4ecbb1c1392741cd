#include "tests/movies/movie_clips.h"

namespace sembrik::test {
namespace {

// Debian's ffmpeg has LAME; a build without it still gets MPEG audio, as layer II.
std::vector<std::string> mp3OrMp2() {
  const ProcessResult encoders = runProcess({"ffmpeg", "-hide_banner", "-encoders"});
  if (encoders.out.find(" libmp3lame ") != std::string::npos) return {"-c:a", "libmp3lame", "-b:a", "32k"};
  return {"-c:a", "mp2", "-b:a", "64k"};
}

std::vector<CodecMix> makeMixes() {
  const std::vector<std::string> keyEveryHalfSecond = {"-g", std::to_string(kClipFramesPerSecond / 2)};
  auto video = [&](std::vector<std::string> args) {
    args.insert(args.end(), keyEveryHalfSecond.begin(), keyEveryHalfSecond.end());
    return args;
  };
  const std::vector<std::string> mp3 = mp3OrMp2();
  return {
      {"Mpeg4WithMp3", video({"-c:v", "mpeg4"}), true, mp3},
      {"MsMpeg4v3WithMp2", video({"-c:v", "msmpeg4"}), true, {"-c:a", "mp2", "-b:a", "64k"}},
      {"MotionJpegWithPcm", {"-c:v", "mjpeg"}, true, {"-c:a", "pcm_s16le"}},
      {"RawVideo", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, false, {}},
      {"H264WithMp3", video({"-c:v", "libx264", "-preset", "ultrafast"}), true, mp3},
  };
}

}  // namespace

const std::vector<CodecMix>& codecMixes() {
  static const std::vector<CodecMix> mixes = makeMixes();
  return mixes;
}

namespace {

ProcessResult makeClipOfSize(const CodecMix& mix, const std::string& path, const std::string& size,
                             const std::vector<std::string>& extraVideoArgs) {
  const std::string seconds = std::to_string(kClipSeconds);
  std::vector<std::string> command = {
      "ffmpeg", "-v", "error", "-y", "-f", "lavfi",
      "-i", "testsrc=size=" + size + ":rate=" + std::to_string(kClipFramesPerSecond) + ":duration=" + seconds};
  if (mix.withAudio) {
    command.insert(command.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + seconds});
  }
  command.insert(command.end(), mix.videoArgs.begin(), mix.videoArgs.end());
  command.insert(command.end(), extraVideoArgs.begin(), extraVideoArgs.end());
  command.insert(command.end(), mix.audioArgs.begin(), mix.audioArgs.end());
  command.insert(command.end(), {"-f", "avi", path});
  return runProcess(command);
}

}  // namespace

ProcessResult makeClip(const CodecMix& mix, const std::string& path) { return makeClipOfSize(mix, path, "64x48", {}); }

ProcessResult makeLargeClip(const CodecMix& mix, const std::string& path) {
  return makeClipOfSize(mix, path, "256x192", {"-vf", "noise=alls=40:allf=t", "-b:v", "8M"});
}

}  // namespace sembrik::test
