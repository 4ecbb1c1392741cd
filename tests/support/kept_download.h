#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/avi_bytes.h"

namespace sembrik::test {

struct Stretch {
  std::int64_t start;
  std::int64_t end;
};

// What a rebuild that keeps the download writes, for a test to spell out: a JUNK header over each
// stretch it hides, the movie list's size field (at moviBase - 4) reaching to the index at
// indexAt, zeros up to there, the index, and a version 2 record of the overwritten bytes. A RIFF
// form that would end before the file does is closed at the file's end, its size recorded last.
Bytes keptDownload(const Bytes& download, std::int32_t moviBase, std::int64_t indexAt, std::vector<Stretch> hidden,
                   std::initializer_list<Entry> entries);
// The same with the index given as its idx1 chunk.
Bytes keptDownload(const Bytes& download, std::int32_t moviBase, std::int64_t indexAt, std::vector<Stretch> hidden,
                   const Bytes& index);

// What a rebuild with nothing to hide writes when the download ends short of the movie list's
// declared end: the size field set to reach the index at the download's end, the index, and a
// version 1 record of the field's downloaded value (and of the RIFF form's size, closed as above).
Bytes indexAtDownloadEnd(const Bytes& download, std::int32_t moviBase, const Bytes& index);

}  // namespace sembrik::test
