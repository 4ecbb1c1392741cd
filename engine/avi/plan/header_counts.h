#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/avi/restore/restore_record.h"
#include "engine/avi/riff/riff_bytes.h"
#include "engine/avi/walk/movie_scan.h"
#include "engine/codecs/stream_headers.h"

namespace sembrik {

// The stream a chunk belongs to, by the two digits its id begins with; none for a palette change
// (##pc), which carries neither frames nor samples, and for ids of other chunks. Asked of every
// index entry, more than once for AVI 2.0: inline.
inline std::optional<std::size_t> StreamOfChunk(const std::array<char, 4>& id) {
  const auto digit = [&](std::size_t at) { return isDigit(static_cast<std::uint8_t>(id[at])); };
  if (!digit(0) || !digit(1) || (id[2] == 'p' && id[3] == 'c')) return {};
  return static_cast<std::size_t>((id[0] - '0') * 10 + (id[1] - '0'));
}

// Counts, per stream, the chunks and bytes of the index entries that pass on to the next sink.
class StreamTally final : public IndexEntrySink {
public:
  struct Stream {
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
  };

  explicit StreamTally(IndexEntrySink* next = nullptr) : next_(next) {}
  void add(const IndexEntry& entry) override;
  // Streams are numbered by the two digits their chunk ids begin with.
  const Stream& stream(std::size_t number) const;

private:
  IndexEntrySink* next_;
  std::array<Stream, 100> streams_{};
};

// What the index holds of a stream in its own units: frames for video and for streams of whole
// chunks (sample size 0), else samples of the sample size.
std::uint32_t HeldLength(const HeaderCounts::Stream& header, const StreamTally::Stream& held);

// A count in the header list, what the new index holds of it, and what a rebuild sets.
struct HeaderCountChange {
  enum class Field { TotalFrames, StreamLength, OpenDmlTotalFrames };

  Field field = Field::TotalFrames;
  std::size_t stream = 0;       // for StreamLength
  FourCC streamType{};          // for StreamLength
  std::int64_t offset = 0;
  std::uint32_t now = 0;        // in the file
  std::uint32_t held = 0;       // what the index holds

  // Only a count that claims more than the index holds is lowered.
  std::uint32_t target() const { return now > held ? held : now; }
  bool changes() const { return target() != now; }
};

// Every count a rebuild can set.
std::vector<HeaderCountChange> PlanHeaderCounts(const HeaderCounts& counts, const StreamTally& tally);

// The restore record a rebuild writes: the movie list's size field and every count whose
// original it changes; nothing when it changes no count.
std::vector<RestoreRecord::Field> RecordFields(const std::vector<HeaderCountChange>& plan, std::int32_t moviBase,
                                               std::uint32_t originalMoviSize);

}  // namespace sembrik
