/*
 * Plans a fixed table of damages around one large video chunk near 40 % of the file, then applies
 * one of them to a copy of the movie. Damage positions refer to the complete movie. Applying one
 * yields a shift and a first untouched byte, and from these the surviving chunks are located in
 * the copy after it has been cut short.
 */
#include "tests/movies/damage_plan.h"

#include <random>
#include <stdexcept>

namespace sembrik::test {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
// Still fits a signed 32-bit size field.
constexpr std::int32_t kLargestSize = 0x7ffffff0;

// Converts chunk offsets, which count from the movie list's base, into file offsets. It holds only
// a reference, so the layout must outlive it.
struct Placed {
  const MovieLayout& layout;

  std::int64_t start(const MovieChunk& chunk) const { return layout.moviBase + chunk.offset; }
  std::int64_t data(const MovieChunk& chunk) const { return start(chunk) + 8; }
  std::int64_t end(const MovieChunk& chunk) const { return layout.moviBase + chunk.end(); }

  // The first video chunk from the file offset on with at least the bytes of data.
  const MovieChunk& videoChunkFrom(std::int64_t from, std::int32_t minSize) const {
    for (const MovieChunk& chunk : layout.chunks) {
      if (start(chunk) >= from && chunk.id.ends_with("dc") && chunk.size >= minSize) return chunk;
    }
    throw std::runtime_error("no video chunk of " + std::to_string(minSize) + " bytes behind " + std::to_string(from));
  }
};

Bytes randomBytes(std::int64_t count, unsigned seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
  std::mt19937 generator(seed);
  Bytes bytes(static_cast<std::size_t>(count));
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

void insertAt(Bytes& bytes, std::int64_t at, const Bytes& inserted) {
  // The inserted bytes must not be part of the same vector, which is why callers pass a separate
  // slice.
  bytes.insert(bytes.begin() + at, inserted.begin(), inserted.end());
}

Bytes slice(const Bytes& bytes, std::int64_t from, std::int64_t length) {
  if (from < 0 || from + length > static_cast<std::int64_t>(bytes.size())) throw std::runtime_error("slice out of range");
  return {bytes.begin() + from, bytes.begin() + from + length};
}

}  // namespace

std::vector<Damage> planDamages(const MovieLayout& complete, std::int64_t fileSize) {
  const Placed placed{complete};
  const std::int64_t near40 = fileSize * 2 / 5;
  // At least 4 KiB of data leaves room for 1 KiB of noise with intact data on both sides: in 5000
  // bytes it starts 1988 bytes in and leaves 1988 behind it.
  const MovieChunk& large = placed.videoChunkFrom(near40, 4 * kKiB);
  const std::int64_t middle = placed.data(large) + large.size / 2;
  // For the size field entries the length is the amount added, not a span of bytes: adding the
  // chunk's own size doubles it, and adding the limit less that size gives exactly the limit.
  return {
      {"1 KiB of random bytes inside one video chunk's data", DamageKind::RandomBytes,
       placed.data(large) + (large.size - kKiB) / 2, kKiB},
      {"1 KiB of random bytes across a chunk header", DamageKind::RandomBytes, placed.end(large) - kKiB / 2, kKiB},
      {"100 KiB of random bytes across several chunks", DamageKind::RandomBytes, middle, 100 * kKiB},
      {"1 MiB of random bytes across many chunks", DamageKind::RandomBytes, middle, kMiB},
      {"37 KiB written twice from inside a chunk", DamageKind::WrittenTwice, placed.data(large) + large.size / 3,
       37 * kKiB},
      {"1 MiB written twice from a chunk header", DamageKind::WrittenTwice, placed.start(large), kMiB},
      {"333 bytes left out across a chunk header", DamageKind::LeftOut, placed.end(large) - 100, 333},
      {"50 KiB left out across several chunks", DamageKind::LeftOut, middle, 50 * kKiB},
      {"a video chunk's size field doubled", DamageKind::LargerSizeField, placed.start(large) + 4, large.size},
      {"a video chunk's size field past the end of the file", DamageKind::LargerSizeField, placed.start(large) + 4,
       kLargestSize - large.size},
      {"200 KiB of another movie pasted inside a chunk", DamageKind::OtherMoviePasted, middle, 200 * kKiB},
  };
}

DamagedCopy damageCopy(const Bytes& complete, const MovieLayout& layout, const Damage& damage, const Bytes& otherMovie,
                       unsigned seed) {
  DamagedCopy copy{damage, complete, {}, {}};
  // The complete movie's bytes from `untouchedFrom` on stand `shift` bytes further in the copy.
  std::int64_t untouchedFrom = damage.at + damage.length;
  std::int64_t shift = 0;
  switch (damage.kind) {
    case DamageKind::RandomBytes: {
      const Bytes noise = randomBytes(damage.length, seed);
      std::copy(noise.begin(), noise.end(), copy.bytes.begin() + damage.at);
      break;
    }
    case DamageKind::WrittenTwice:
      // The slice comes from the complete movie and goes in right behind the original stretch, so
      // whatever followed that stretch moves back by its length.
      insertAt(copy.bytes, damage.at + damage.length, slice(complete, damage.at, damage.length));
      shift = damage.length;
      break;
    case DamageKind::LeftOut:
      copy.bytes.erase(copy.bytes.begin() + damage.at, copy.bytes.begin() + damage.at + damage.length);
      shift = -damage.length;
      break;
    case DamageKind::LargerSizeField: {
      // The field is little-endian. The top byte is widened to 64 bits before its shift, so
      // neither that nor the sum overflows an int.
      const Bytes grown = le32(static_cast<std::int32_t>(
          (complete[damage.at] | complete[damage.at + 1] << 8 | complete[damage.at + 2] << 16 |
           std::int64_t{complete[damage.at + 3]} << 24) + damage.length));
      std::copy(grown.begin(), grown.end(), copy.bytes.begin() + damage.at);
      // Only the four bytes of the field changed, so the default of position plus length would
      // pass over intact chunks.
      untouchedFrom = damage.at + 4;
      break;
    }
    case DamageKind::OtherMoviePasted: {
      const std::int64_t from = static_cast<std::int64_t>(otherMovie.size()) * 3 / 10;
      insertAt(copy.bytes, damage.at, slice(otherMovie, from, damage.length));
      // Nothing of the movie is overwritten here, so its own bytes resume at the insertion point.
      untouchedFrom = damage.at;
      shift = damage.length;
      break;
    }
  }
  // Taken from the size after the damage: 8,000,000 bytes with 37 KiB repeated are 8,037,888, cut
  // at 6,832,204.
  const std::int64_t cut = static_cast<std::int64_t>(copy.bytes.size()) * 85 / 100;
  copy.bytes.resize(static_cast<std::size_t>(cut));

  const Placed placed{layout};
  for (const MovieChunk& chunk : layout.chunks) {
    // The start is compared in the complete movie's offsets, the end in the copy's. With 333 bytes
    // left out, a chunk at offset 4,000,000 is recorded at 3,999,667.
    if (placed.start(chunk) >= untouchedFrom && placed.end(chunk) + shift <= cut) {
      copy.intactBehind.push_back(chunk.offset + shift);
    }
    const bool beginsInData = placed.data(chunk) <= damage.at && damage.at < placed.data(chunk) + chunk.size;
    // The noise must also end within the chunk; when it runs across the next header, no chunk is
    // excused.
    if (damage.kind == DamageKind::RandomBytes && beginsInData && damage.at + damage.length <= placed.end(chunk)) {
      copy.damagedInPlace = chunk.offset;
    }
  }
  return copy;
}

}  // namespace sembrik::test
