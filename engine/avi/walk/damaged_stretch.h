#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/avi/walk/chunk_chain.h"
#include "engine/avi/walk/possible_id.h"
#include "engine/codecs/codec_family.h"
#include "engine/io/file_slot.h"

namespace sembrik {

// Stretches of a movie list that are not what the encoder wrote (bytes written over, repeated,
// left out or pasted in), each of which the walk went on behind.
struct DamageTally {
  std::int64_t stretches = 0;
  std::int64_t bytes = 0;
  std::int64_t firstStretch = -1;

  void add(std::int64_t start, std::int64_t end);
  void add(const DamageTally& other);
};

// The ids a movie list holds: chunks of the file's streams, standard indexes (ix##), JUNK and
// lists (rec). Given no stream count, chunks of any stream 00 to 99, and RIFF, which a walk of a
// movie list whose header list is damaged or whose forms follow each other may meet.
class MovieChunkIds {
public:
  explicit MovieChunkIds(std::size_t streamCount, PossibleIds::Way way = PossibleIds::fastestWay());
  bool names(const std::uint8_t* id) const;
  // The first offset at or after from where bytes name an id; bytes.size() when there is none.
  std::size_t find(std::span<const std::uint8_t> bytes, std::size_t from) const;

private:
  StreamChunkIds streams_;
  bool anyStream_;
  PossibleIds possible_;
};

// How many chained chunks confirm a place to go on from. Random bytes pass one header's test at
// about 1 in 7 x 10^6 offsets, two chained at about 1 in 5 x 10^13, three at about 1 in 3 x 10^20
// (README, "Damaged movies").
inline constexpr int kConfirmingChunks = 3;

// The first place at or after from, at any offset (bytes left out or repeated shift the chunks
// behind them by any count), where the
// movie's chunks chain again: kConfirmingChunks chunks of known ids whose frames open with their
// codec's mark, each whole in front of bound, or fewer ending exactly at the bound; where the bound
// is the file's end, two chained headers the last of which runs past it, where the download
// stopped. -1 when there is none. Reads the file once, in the read buffer's blocks, from from on.
std::int64_t FindConfirmedPlace(FileSlot& file, const MovieChunkIds& ids, const StreamCodecs& codecs, std::int64_t from,
                                std::int64_t bound);

}  // namespace sembrik
