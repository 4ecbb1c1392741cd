#pragma once

// Small AVI files that the command-line tests hand to the built program.

#include "tests/support/avi_bytes.h"
#include "tests/support/kept_download.h"

namespace sembrik::test {

// RIFF form, a 4-byte header list, and the movie list's header with the given declared size:
// MoviBase is 32.
inline Bytes movieHead(std::int32_t moviSize) {
  return join({text("RIFF"), le32(1000), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"),
               le32(moviSize), text("movi")});
}

inline Bytes keyChunk() { return chunk("00dc", raw({9, 1, 2, 3, 4})); }   // 14 bytes with its pad
inline Bytes audioChunk() { return chunk("01wb", raw({0xFF, 0xFB, 0x90, 0x00})); }  // 12 bytes

// The worked case: 73 bytes, whose last chunk is cut short at 62.
inline Bytes workedCase() {
  return join({movieHead(100), keyChunk(), audioChunk(), chunkHeader("00dc", 20), raw({1, 2, 3})});
}

// The worked case after its rebuild: the incomplete chunk hidden up to 74, the index, the record.
inline Bytes rebuiltWorkedCase() {
  return keptDownload(workedCase(), 32, 74, {{62, 74}}, {{"00dc", 0x10, 4, 5}, {"01wb", 0, 18, 4}});
}

inline Bytes notAvi() { return join({text("RIFF"), le32(4), text("WAVEfmt "), zeros(16)}); }

// Shorter than the 16 bytes the signature test reads: I/O error 100.
inline Bytes tooShort() { return join({text("RIFF"), le32(4), text("AVI ")}); }

// Accepted as AVI, but the walk runs past the end without meeting a movie list: I/O error 100.
inline Bytes withoutMovieList() { return riffAvi(headerList()); }

}  // namespace sembrik::test
