#include "tests/movies/odml_writers.h"

#include <filesystem>

namespace sembrik::test {
namespace {

// 52 s of 640x480 frames of 921,600 bytes at 25 per second: 1.2 GB, each frame told apart from its
// neighbours by the test pattern's moving parts.
constexpr int kRawFrames = 1300;
const std::string kRawSeconds = "52";

ProcessResult ffmpegRaw(const std::string& path) {
  return runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=640x480:rate=25:duration=" + kRawSeconds, "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=" + kRawSeconds, "-c:v", "rawvideo", "-pix_fmt",
                     "bgr24", "-c:a", "pcm_s16le", "-f", "avi", path});
}

ProcessResult gstreamer(const std::string& path) {
  const std::string frames = std::to_string(kRawFrames);
  // The colour bars scroll 3 pixels a frame, so that neighbouring frames differ; 1764 samples of
  // audio go with each frame.
  return runProcess({"gst-launch-1.0", "-q", "avimux", "name=mux", "!", "filesink", "location=" + path, "videotestsrc",
                     "num-buffers=" + frames, "horizontal-speed=3", "!",
                     "video/x-raw,format=BGR,width=640,height=480,framerate=25/1", "!", "queue", "!", "mux.",
                     "audiotestsrc", "num-buffers=" + frames, "samplesperbuffer=1764", "!",
                     "audio/x-raw,format=S16LE,rate=44100,channels=1", "!", "queue", "!", "mux."});
}

ProcessResult mencoder(const std::string& path) {
  const std::string source = path + ".source.avi";
  ProcessResult made = ffmpegRaw(source);
  if (made.exitCode == 0) made = runProcess({"mencoder", source, "-really-quiet", "-ovc", "copy", "-oac", "copy", "-o", path});
  std::filesystem::remove(source);
  return made;
}

// Encoding 1.2 GB of MPEG-4 takes long; 8 s of noise coded at the finest quantiser, 170 MB with
// four key frames, copied seven times over gives it in seconds.
ProcessResult ffmpegMpeg4(const std::string& path) {
  const std::string clip = path + ".clip.avi";
  ProcessResult made = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "nullsrc=size=640x480:rate=25:duration=8,geq=random(1)*255:random(2)*255:random(3)*255",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=8", "-c:v", "mpeg4",
                                   "-qmin", "1", "-q:v", "1", "-g", "50", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "avi",
                                   clip});
  if (made.exitCode == 0) {
    made = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "6", "-i", clip, "-c", "copy", "-f", "avi",
                       path});
  }
  std::filesystem::remove(clip);
  return made;
}

}  // namespace

const std::vector<OdmlWriter>& odmlWriters() {
  static const std::vector<OdmlWriter> writers = {
      {"Ffmpeg", ffmpegRaw, false},
      {"Gstreamer", gstreamer, false},
      {"Mencoder", mencoder, false},
      // Decoding a gigabyte of MPEG-4 takes seconds for each cut. The cuts left out keep the same
      // chunks as one judged, and ffmpeg lays the forms out as in its raw movie, cut everywhere.
      {"FfmpegMpeg4", ffmpegMpeg4, true},
  };
  return writers;
}

}  // namespace sembrik::test
