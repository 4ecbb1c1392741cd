#pragma once

#include <cstdint>
#include <vector>

#include "engine/avi/riff/riff_bytes.h"

namespace sembrik {

// One RIFF form of a movie and its movie list. AVI 2.0 writers close the first form, "AVI ", at
// about 1 GiB and go on in "AVIX" forms behind it, each with a movie list of its own.
struct MovieForm {
  std::int64_t start = 0;        // of "RIFF"
  std::uint32_t size = 0;        // its size field, at start + 4
  std::int64_t moviBase = 0;     // of the movie list's "movi"
  std::uint32_t moviSize = 0;    // the movie list's size field, at moviBase - 4

  std::int64_t end() const { return chunkEnd(start, size); }
  std::int64_t moviEnd() const { return moviBase + std::int64_t{moviSize}; }
};

struct MovieForms {
  std::vector<MovieForm> forms;  // the first form and every AVIX form whose movie list begins in the file
  bool stoppedInFormHeader = false;  // the download ends inside a further form's header

  bool furtherForms() const { return forms.size() > 1 || stoppedInFormHeader; }
};

// The forms behind the first one, whose movie list the caller found. The chain ends at the file's
// end or at bytes that are no further form (unwritten space, or whatever follows a movie).
MovieForms FindMovieForms(FileSlot& file, std::int64_t moviBase, std::uint32_t moviSize);

}  // namespace sembrik
