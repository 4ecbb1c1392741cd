/*
 * Compares the counts in the AVI headers with what the index really holds. StreamTally sits in the
 * chain of entry sinks and counts while entries pass through, so planning has to wait until the
 * last entry has gone by. The planned changes then yield the original values that the restore
 * record keeps.
 */
#include "engine/avi/plan/header_counts.h"

#include <algorithm>

namespace sembrik {
namespace {

bool isVideo(const FourCC& type) { return type == FourCC{'v', 'i', 'd', 's'}; }

// A larger value stays at the field's maximum instead of wrapping round: 0x100000001 would
// otherwise become 1.
std::uint32_t clampToField(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

}  // namespace

std::uint32_t HeldLength(const HeaderCounts::Stream& header, const StreamTally::Stream& held) {
  // Sample size 0 must be caught here, before the division below.
  if (isVideo(header.type) || header.sampleSize == 0) return clampToField(held.chunks);
  // A started sample does not count: 1002 bytes at sample size 4 give 250.
  return clampToField(held.bytes / header.sampleSize);
}

void StreamTally::add(const IndexEntry& entry) {
  if (const auto number = StreamOfChunk(entry.id)) {
    ++streams_[*number].chunks;
    streams_[*number].bytes += static_cast<std::uint32_t>(entry.size);
  }
  // Every entry passes on, those without a stream included.
  if (next_ != nullptr) next_->add(entry);
}

const StreamTally::Stream& StreamTally::stream(std::size_t number) const { return streams_.at(number); }

std::vector<HeaderCountChange> PlanHeaderCounts(const HeaderCounts& counts, const StreamTally& tally) {
  using Field = HeaderCountChange::Field;
  std::vector<HeaderCountChange> plan;
  const auto add = [&](Field field, std::size_t stream, FourCC type, const CountField& count, std::uint32_t held) {
    plan.push_back({field, stream, type, count.offset, count.value, held});
  };

  std::optional<std::uint32_t> mostVideoFrames;
  // The tally has places for 100 streams, and asking it for a further one would throw.
  for (std::size_t i = 0; i < counts.streams.size() && i < 100; ++i) {
    const HeaderCounts::Stream& stream = counts.streams[i];
    const std::uint32_t held = HeldLength(stream, tally.stream(i));
    // With several video streams the longest sets the total. A video stream without chunks still
    // gives 0, which differs from having no video stream.
    if (isVideo(stream.type)) mostVideoFrames = std::max(mostVideoFrames.value_or(0), held);
    add(Field::StreamLength, i, stream.type, stream.length, held);
  }
  // The total frames are the video stream's: a file without one has nothing to set them to.
  if (mostVideoFrames && counts.totalFrames) add(Field::TotalFrames, 0, {}, *counts.totalFrames, *mostVideoFrames);
  if (mostVideoFrames && counts.openDmlTotalFrames) {
    add(Field::OpenDmlTotalFrames, 0, {}, *counts.openDmlTotalFrames, *mostVideoFrames);
  }
  std::stable_sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  return plan;
}

std::vector<RestoreRecord::Field> RecordFields(const std::vector<HeaderCountChange>& plan, std::int32_t moviBase,
                                               std::uint32_t originalMoviSize) {
  std::vector<RestoreRecord::Field> fields;
  for (const HeaderCountChange& change : plan) {
    // The record keeps the value now in the file, not the one the rebuild sets.
    if (change.changes()) fields.push_back({change.offset, change.now});
  }
  if (fields.empty()) return fields;
  // The size field lies just before moviBase: for a base of 2000 it is at 1996.
  fields.insert(fields.begin(), {std::int64_t{moviBase} - 4, originalMoviSize});
  return fields;
}

}  // namespace sembrik
