#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/movies/odml_layout.h"

namespace sembrik::test {

// A copy of a complete AVI 2.0 movie that ends early, as a download that stopped there.
struct OdmlCut {
  std::string where;
  std::int64_t length = 0;  // bytes kept from the start of the file
};

// Where downloads of a movie with a second RIFF form stop in ways that matter to a repair: inside
// a chunk of the first form's movie list, exactly at the second form, inside the second form's
// header (in its form type and in its movie list's type), between two chunks and inside a chunk of
// its movie list, and inside the first standard index chunk of every movie list that holds one.
// Throws for a movie without a second form or with too few chunks in it.
std::vector<OdmlCut> planOdmlCuts(const OdmlLayout& movie);

// The cuts that keep chunks no cut before them keeps: a cut in the second form's header keeps what
// the cut at that form keeps, and so does one in the first form's standard index.
std::vector<OdmlCut> cutsKeepingDistinctChunks(const std::vector<OdmlCut>& cuts, const OdmlLayout& movie);

}  // namespace sembrik::test
