#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/movies/process_run.h"

namespace sembrik::test {

// A program that writes AVI 2.0 movies, and how it is asked for one of 1.1 to 1.5 GB: past the
// first RIFF form's gigabyte, into a second form.
struct OdmlWriter {
  std::string name;
  // Writes the movie at the path; any file it needs on the way stands beside it and is gone after.
  ProcessResult (*makeMovie)(const std::string& path);
  // Only the cuts that keep chunks no other cut keeps are judged, for a movie slow to judge.
  bool distinctCutsOnly = false;
};

// ffmpeg with raw video and PCM, GStreamer's avimux, MEncoder copying ffmpeg's movie, and ffmpeg
// with MPEG-4 Part 2 and MP3, a key frame every 2 seconds.
const std::vector<OdmlWriter>& odmlWriters();

inline void PrintTo(const OdmlWriter& writer, std::ostream* out) { *out << writer.name; }

}  // namespace sembrik::test
