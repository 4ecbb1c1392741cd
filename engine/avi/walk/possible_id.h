#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sembrik {

// A first look at where an id of a movie list may begin, cheap enough for every offset of a
// block: its first two bytes are two digits whose first is at most highestTens, or "ix", "JU",
// "LI" or "RI". Every id MovieChunkIds names passes it, and of random bytes only one offset in 630
// (any stream) to one in 4,700 (at most ten streams), so that the exact test runs at few.
class PossibleIds {
public:
  // 64 offsets at a time either way: with byte shuffles that look the two bytes up in tables by
  // their nibbles (AVX2), or with comparisons in portable vector code.
  enum class Way { Portable, Shuffles };
  static Way fastestWay();

  explicit PossibleIds(std::uint8_t highestTens, Way way = fastestWay());
  // The first offset at or after from whose two bytes pass; bytes.size() when there is none.
  std::size_t find(std::span<const std::uint8_t> bytes, std::size_t from) const;

private:
  std::size_t findPortably(std::span<const std::uint8_t> bytes, std::size_t from) const;
  std::size_t findByShuffles(std::span<const std::uint8_t> bytes, std::size_t from) const;

  std::uint8_t highestTens_;
  Way way_;
  // For the shuffles: of each nibble of the two bytes, the kinds of pair it may belong to, one
  // bit per kind (two digits, ix, JU, LI, RI).
  std::array<std::uint8_t, 16> firstLow_{};
  std::array<std::uint8_t, 16> firstHigh_{};
  std::array<std::uint8_t, 16> secondLow_{};
  std::array<std::uint8_t, 16> secondHigh_{};
};

}  // namespace sembrik
