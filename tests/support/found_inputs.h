#pragma once

// Inputs that once broke the engine, byte for byte as they were found. The same bytes stand in
// tests/fuzz/regressions/, which the fuzz target replays.

#include "tests/support/avi_bytes.h"

namespace sembrik::test {

// The new index's entry for a chunk with the id RIFF landed where the form size points to, so the
// rebuilt file was refused as AVI 2.0.
inline Bytes riffIdInTheNewIndex() {
  return hex("5249464628000000415649204c495354e80300006d6f7669524946460800000009090909090909093030646364000000"
             "000000000000000000000000000000000000");
}

// The last 8 bytes of the movie data spell RIFF where the form size points to, and the new index
// goes right behind them: had any form type of printable characters counted, its id "idx1" would
// have made the rebuilt file count as AVI 2.0.
inline Bytes riffInTheMovieDataBeforeTheNewIndex() {
  return join({text("RIFF"), le32(40), text("AVI "), text("LIST"), le32(4), text("hdrl"), text("LIST"), le32(24),
               text("movi"), chunk("00dc", join({raw({9, 0, 0, 0}), text("RIFF"), zeros(4)})), zeros(4)});
}

// A download continued behind a declared movie list of one 00dc chunk: JUNK, then an 01wb chunk.
inline Bytes junkBehindTheDeclaredEnd() {
  return hex("524946462e000000415649204c4953540e0000006d6f7669303064630200000009004a554e4b0200000000003031776202000000fffb");
}

// The same with a rec list behind the declared end.
inline Bytes recListBehindTheDeclaredEnd() {
  return hex("524946463a000000415649204c4953540e0000006d6f7669303064630200000009004c4953541800000072656320303064630200000009"
             "003031776202000000fffb");
}

// junkBehindTheDeclaredEnd without its last byte, the form size one less.
inline Bytes junkBehindTheDeclaredEndCutShort() {
  Bytes bytes = junkBehindTheDeclaredEnd();
  bytes.pop_back();
  bytes[4] = 0x2d;
  return bytes;
}

// A rec list whose size is negative behind the declared end, then an 01wb chunk: the rebuild took
// it for no movie data and wrote its index over both, the strip cut both away.
inline Bytes recListOfNegativeSizeBehindTheDeclaredEnd() {
  return hex("5249464630000000415649204c4953540e0000006d6f7669303064630200000009004c495354fcffffff726563203031776202000000"
             "fffb");
}

// 40 zero bytes behind the first chunk, in the written first block of the grid, then four chunks:
// the check counted a gap of 0 bytes there.
inline Bytes zeroRunInAWrittenBlock() {
  return riffAvi(join({headerList(), text("LIST"), le32(1484), text("movi"), chunk("00dc", Bytes(100, 0x11)), zeros(40),
                       chunk("00dc", Bytes(100, 0x22)), chunk("01wb", Bytes(50, 0x33)), chunk("00dc", Bytes(100, 0x44)),
                       chunk("01wb", Bytes(50, 0x55))}));
}

}  // namespace sembrik::test
