#include "tests/movies/movie_clips.h"

namespace sembrik::test {
namespace {

const std::string& ffmpegEncoders() {
  static const std::string listed = runProcess({"ffmpeg", "-hide_banner", "-encoders"}).out;
  return listed;
}

// Debian's ffmpeg has LAME; a build without it still gets MPEG audio, as layer II.
std::vector<std::string> mp3OrMp2() {
  if (ffmpegHasEncoder("libmp3lame")) return {"-c:a", "libmp3lame", "-b:a", "32k"};
  return {"-c:a", "mp2", "-b:a", "64k"};
}

// A clip of 2 s at 25 frames per second with no audio, a key frame every 12 frames where the
// encoder takes a group size: enough to seek past several, and quick to make and check.
CodecMix videoOnly(std::string name, std::string encoder, std::vector<std::string> args = {}) {
  CodecMix mix;
  mix.name = std::move(name);
  mix.videoEncoder = std::move(encoder);
  mix.videoArgs = std::move(args);
  mix.videoArgs.insert(mix.videoArgs.end(), {"-g", "12", "-keyint_min", "12"});
  mix.framesPerSecond = 25;
  mix.seconds = 2;
  return mix;
}

CodecMix withAudio(std::string name, std::string encoder, std::vector<std::string> videoArgs,
                   std::vector<std::string> audioArgs) {
  CodecMix mix;
  mix.name = std::move(name);
  mix.videoEncoder = std::move(encoder);
  mix.videoArgs = std::move(videoArgs);
  mix.withAudio = !audioArgs.empty();
  mix.audioArgs = std::move(audioArgs);
  return mix;
}

std::vector<CodecMix> makeMixes() {
  // A key frame every half second gives several to seek past.
  const std::vector<std::string> keyEveryHalfSecond = {"-g", "5"};
  const std::vector<std::string> mp3 = mp3OrMp2();
  return {
      withAudio("Mpeg4WithMp3", "mpeg4", keyEveryHalfSecond, mp3),
      withAudio("MsMpeg4v3WithMp2", "msmpeg4", keyEveryHalfSecond, {"-c:a", "mp2", "-b:a", "64k"}),
      withAudio("MotionJpegWithPcm", "mjpeg", {}, {"-c:a", "pcm_s16le"}),
      withAudio("RawVideo", "rawvideo", {"-pix_fmt", "bgr24"}, {}),
      withAudio("H264WithMp3", "libx264", {"-preset", "ultrafast", "-g", "5"}, mp3),
  };
}

std::vector<CodecMix> makeVideoEncoderClips() {
  std::vector<CodecMix> clips = {
      videoOnly("Mpeg4WithBFrames", "mpeg4", {"-bf", "2"}),
      videoOnly("Xvid", "libxvid"),
      videoOnly("MsMpeg4v2", "msmpeg4v2"),
      videoOnly("Wmv7", "wmv1"),
      videoOnly("Wmv8", "wmv2"),
      videoOnly("Mpeg1", "mpeg1video"),
      videoOnly("Mpeg2WithBFrames", "mpeg2video", {"-bf", "2"}),
      videoOnly("H263", "h263"),
      videoOnly("H263Plus", "h263p"),
      videoOnly("SorensonH263", "flv"),
      videoOnly("Vp8", "libvpx"),
      videoOnly("Zmbv", "zmbv"),
      videoOnly("Ffv1", "ffv1"),
      videoOnly("Cinepak", "cinepak"),
      videoOnly("MsVideo1", "msvideo1"),
      videoOnly("LosslessJpeg", "ljpeg"),
      videoOnly("Huffyuv", "huffyuv"),
      videoOnly("FfvHuff", "ffvhuff"),
      videoOnly("Dv", "dvvideo", {"-pix_fmt", "yuv420p"}),
      videoOnly("Vp9", "libvpx-vp9"),
      videoOnly("Av1", "libaom-av1", {"-cpu-used", "8"}),
      videoOnly("Theora", "libtheora"),
      videoOnly("SorensonVideo1", "svq1"),
      videoOnly("Snow", "snow"),
      videoOnly("H261", "h261"),
      videoOnly("FlashScreenVideo", "flashsv"),
      videoOnly("QuickTimeVideo", "rpza"),
      videoOnly("Amv", "amv"),
      videoOnly("Asus1", "asv1"),
      videoOnly("Asus2", "asv2"),
      videoOnly("CineformHd", "cfhd"),
      videoOnly("AccuPak", "cljr"),
      videoOnly("Hap", "hap"),
      videoOnly("Jpeg2000", "jpeg2000"),
      videoOnly("JpegLs", "jpegls"),
      videoOnly("MagicYuv", "magicyuv"),
      videoOnly("Png", "png"),
      videoOnly("ProRes", "prores"),
      videoOnly("SpeedHq", "speedhq"),
      videoOnly("UtVideo", "utvideo"),
      videoOnly("LclZlib", "zlib"),
      videoOnly("Targa", "targa"),
      videoOnly("Dpx", "dpx"),
      videoOnly("Ayuv", "ayuv"),
      videoOnly("Y41p", "y41p"),
      videoOnly("Yuv4", "yuv4"),
      videoOnly("V210", "v210"),
      videoOnly("V308", "v308"),
      videoOnly("V408", "v408"),
      videoOnly("V410", "v410"),
      videoOnly("R10k", "r10k"),
      videoOnly("R210", "r210"),
  };
  for (CodecMix& mix : clips) {
    // H.263 and H.261 take only their standard picture sizes; DV only the television ones, and
    // its frames of 144,000 bytes make one second plenty.
    if (mix.videoEncoder == "h263") mix.size = "128x96";
    if (mix.videoEncoder == "h261") mix.size = "176x144";
    if (mix.videoEncoder == "dvvideo") {
      mix.size = "720x576";
      mix.seconds = 1;
    }
    const std::string keptRule = ", so the rebuild keeps the rule for unknown codecs";
    if (mix.videoEncoder == "msvideo1" || mix.videoEncoder == "flashsv" || mix.videoEncoder == "rpza") {
      mix.keyFramesUnmarked = "a frame of " + mix.name + " is a run of blocks with no mark of its own; only the "
                              "absence of skipped blocks anywhere in it shows that it stands alone" + keptRule;
    }
    if (mix.videoEncoder == "h261") {
      mix.keyFramesUnmarked = "an H.261 picture header has no coding type: each macroblock is intra or not" + keptRule;
      mix.seekUnjudged = "ffmpeg's H.261 decoder takes every picture for predicted and warns at the first one it "
                         "decodes, in the encoder's own file too";
    }
  }
  return clips;
}

}  // namespace

const std::vector<CodecMix>& codecMixes() {
  static const std::vector<CodecMix> mixes = makeMixes();
  return mixes;
}

const std::vector<CodecMix>& videoEncoderClips() {
  static const std::vector<CodecMix> clips = makeVideoEncoderClips();
  return clips;
}

bool ffmpegHasEncoder(const std::string& encoder) {
  return ffmpegEncoders().find(" " + encoder + " ") != std::string::npos;
}

namespace {

ProcessResult makeClipOfSize(const CodecMix& mix, const std::string& path, const std::string& size,
                             const std::vector<std::string>& extraVideoArgs) {
  const std::string seconds = std::to_string(mix.seconds);
  std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                      "-i", "testsrc=size=" + size + ":rate=" + std::to_string(mix.framesPerSecond) +
                                                ":duration=" + seconds};
  if (mix.withAudio) {
    command.insert(command.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + seconds});
  }
  command.insert(command.end(), {"-c:v", mix.videoEncoder});
  command.insert(command.end(), mix.videoArgs.begin(), mix.videoArgs.end());
  command.insert(command.end(), extraVideoArgs.begin(), extraVideoArgs.end());
  command.insert(command.end(), mix.audioArgs.begin(), mix.audioArgs.end());
  command.insert(command.end(), {"-f", "avi", path});
  return runProcess(command);
}

}  // namespace

ProcessResult makeClip(const CodecMix& mix, const std::string& path) { return makeClipOfSize(mix, path, mix.size, {}); }

ProcessResult makeLargeClip(const CodecMix& mix, const std::string& path) {
  return makeClipOfSize(mix, path, "256x192", {"-vf", "noise=alls=40:allf=t", "-b:v", "8M"});
}

}  // namespace sembrik::test
