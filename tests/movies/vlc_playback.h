#pragma once

#include <cstdint>
#include <map>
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
  // The entries its AVI reader took from the file's index, by stream number.
  std::map<int, std::int64_t> indexEntries() const;
};

VlcPlayback playWithVlc(const std::string& path);
// VLC opening a movie of a gigabyte or more where it lies, with no copy (the other user must be
// able to reach and read it), and playing its first 2 seconds: it says on opening what it makes of
// the index.
VlcPlayback openWithVlc(const std::string& path);

}  // namespace sembrik::test
