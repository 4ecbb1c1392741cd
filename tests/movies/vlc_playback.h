#pragma once

#include <string>

#include "tests/movies/process_run.h"

namespace sembrik::test {

// VLC playing a file to its end with no picture and no sound, fast. Its AVI reader walks the
// RIFF form by the form's size and looks for the index only inside it. VLC refuses to run as
// root, so under root it runs as nobody, on a copy in a folder of its own that nobody may read.
struct VlcPlayback {
  ProcessResult run;

  bool opened() const;             // the AVI reader took the file and VLC ended by itself
  std::string indexWarnings() const;  // its lines saying it found no index, or a broken one
  std::string lastWords() const;      // the end of what it said, for a failure's message
};

VlcPlayback playWithVlc(const std::string& path);

}  // namespace sembrik::test
