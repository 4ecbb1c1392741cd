/*
 * Builds a planned standard index in two parts: the header goes into a byte vector for the caller
 * to write, the entries straight from the temporary index file to the output. Entries are written
 * at the output file's current position, so the header has to be written first and nothing may
 * move the file in between.
 */
#include "engine/avi/open_dml/standard_index.h"

#include <algorithm>
#include <iterator>

namespace sembrik {
namespace {

constexpr std::uint32_t kNotKeyFrame = 0x80000000u;
constexpr std::uint32_t kKeyFrameFlag = 0x10;
constexpr std::uint8_t kIndexOfChunks = 1;

}  // namespace

// Two longs per entry, offsets from the form's movie list to each chunk's data.
void AppendStandardIndexHeader(std::vector<std::uint8_t>& bytes, const PlannedStandardIndex& standard, const MovieForm& form,
                               const FourCC& chunkId) {
  bytes.insert(bytes.end(), {'i', 'x', static_cast<std::uint8_t>('0' + standard.stream / 10),
                             static_cast<std::uint8_t>('0' + standard.stream % 10)});
  put32(bytes, static_cast<std::uint32_t>(standard.length() - kChunkHeaderLength));
  bytes.insert(bytes.end(), {2, 0, 0, kIndexOfChunks});
  // This count must equal the number of entries that WriteStandardIndexEntries later selects for
  // the stream.
  put32(bytes, standard.entries);
  bytes.insert(bytes.end(), chunkId.begin(), chunkId.end());
  put64(bytes, static_cast<std::uint64_t>(form.moviBase));
  put32(bytes, 0);
}

void WriteStandardIndexEntries(FileSlot& file, FileSlot& indexFile, CopyBlock buffer, const FormWalk& form,
                               const PlannedStandardIndex& standard) {
  // Filled in place: every entry of every form passes here once per stream.
  std::vector<std::uint8_t> out(kCopyBlockSize / kIndexEntrySize * kStandardIndexEntryLength);
  indexFile.seek(form.firstEntry * kIndexEntrySize);
  for (std::int64_t left = form.entryCount * kIndexEntrySize; left > 0;) {
    const std::int64_t count = std::min<std::int64_t>(left, kCopyBlockSize);
    indexFile.readExact(buffer.data(), count);
    left -= count;
    std::uint8_t* next = out.data();
    for (std::int64_t at = 0; at < count; at += kIndexEntrySize) {
      const std::uint8_t* const entry = &buffer[static_cast<std::size_t>(at)];
      const std::array<char, 4> id = {static_cast<char>(entry[0]), static_cast<char>(entry[1]),
                                      static_cast<char>(entry[2]), static_cast<char>(entry[3])};
      if (StreamOfChunk(id) != standard.stream) continue;
      const std::uint32_t flags = get32(entry + 4);
      // From the chunk's header to its data: offset 4 becomes 12.
      put32(next, get32(entry + 8) + 8);
      // The key frame flag turns into its opposite in the size's top bit; a key frame's size stays
      // as it is.
      put32(next + 4, get32(entry + 12) | ((flags & kKeyFrameFlag) != 0 ? 0 : kNotKeyFrame));
      next += kStandardIndexEntryLength;
    }
    // Only the part filled from this block is written; the rest of out may hold entries of the
    // block before.
    file.write(out.data(), next - out.data());
  }
}

}  // namespace sembrik
