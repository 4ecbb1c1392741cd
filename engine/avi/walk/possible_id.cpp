#include "engine/avi/walk/possible_id.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sembrik {
namespace {

// Offsets looked at in one step, tested for a pass together: two registers of 32 with the
// shuffles, four of 16 (the width every target has) in portable code.
constexpr std::size_t kStep = 64;
constexpr std::size_t kWideLanes = 32;
constexpr std::size_t kPortableLanes = 16;

using Lanes = std::uint8_t __attribute__((vector_size(kPortableLanes)));
using Words = std::uint64_t __attribute__((vector_size(kPortableLanes)));

using Tail = std::array<std::uint8_t, kStep + 1>;

const std::uint8_t* paddedTail(std::span<const std::uint8_t> bytes, std::size_t at, Tail& tail) {
  tail.fill(0);
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), tail.begin());
  return tail.data();
}

// The bytes of the step at offset at, with the one behind its last offset: where the block ends
// sooner, a copy padded with zeros, which pass nothing.
[[gnu::always_inline]] inline const std::uint8_t* stepBytes(std::span<const std::uint8_t> bytes, std::size_t at, Tail& tail) {
  return bytes.size() - at >= kStep + 1 ? &bytes[at] : paddedTail(bytes, at, tail);
}

enum Kind : std::uint8_t { kDigits = 1, kIx = 2, kJu = 4, kLi = 8, kRi = 16 };

#if defined(__x86_64__)
[[gnu::target("avx2")]] inline __m256i broadcast(const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i_u*>(table.data())));
}

// The kinds of pair the byte at each offset and the one behind it may both belong to.
[[gnu::target("avx2")]] inline __m256i pairKinds(const std::uint8_t* bytes, __m256i firstLow, __m256i firstHigh,
                                                 __m256i secondLow, __m256i secondHigh) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + 1));
  // A byte from 0x80 on looks up zero by its low nibble: no id holds one.
  const __m256i firstKinds = _mm256_and_si256(
      _mm256_shuffle_epi8(firstLow, first),
      _mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(first, 4), lowNibble)));
  const __m256i secondKinds = _mm256_and_si256(
      _mm256_shuffle_epi8(secondLow, second),
      _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(second, 4), lowNibble)));
  return _mm256_and_si256(firstKinds, secondKinds);
}

[[gnu::target("avx2")]] std::size_t findByShufflesOnAvx2(std::span<const std::uint8_t> bytes, std::size_t from,
                                                         const std::array<std::uint8_t, 16>& firstLowTable,
                                                         const std::array<std::uint8_t, 16>& firstHighTable,
                                                         const std::array<std::uint8_t, 16>& secondLowTable,
                                                         const std::array<std::uint8_t, 16>& secondHighTable) {
  const __m256i firstLow = broadcast(firstLowTable);
  const __m256i firstHigh = broadcast(firstHighTable);
  const __m256i secondLow = broadcast(secondLowTable);
  const __m256i secondHigh = broadcast(secondHighTable);
  Tail tail;
  for (std::size_t at = from; at + 1 < bytes.size(); at += kStep) {
    const std::uint8_t* step = stepBytes(bytes, at, tail);
    const __m256i front = pairKinds(step, firstLow, firstHigh, secondLow, secondHigh);
    const __m256i back = pairKinds(step + kWideLanes, firstLow, firstHigh, secondLow, secondHigh);
    const __m256i both = _mm256_or_si256(front, back);
    if (_mm256_testz_si256(both, both)) continue;
    const __m256i zero = _mm256_setzero_si256();
    const auto frontNone = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(front, zero)));
    const auto backNone = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(back, zero)));
    return at + static_cast<std::size_t>(std::countr_zero(~(frontNone | std::uint64_t{backNone} << 32)));
  }
  return bytes.size();
}
#endif

}  // namespace

PossibleIds::Way PossibleIds::fastestWay() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return Way::Shuffles;
#endif
  return Way::Portable;
}

PossibleIds::PossibleIds(std::uint8_t highestTens, Way way) : highestTens_(highestTens), way_(way) {
  // Each kind is one pair of nibble sets per byte, so that a byte passes where both its nibbles do.
  for (int nibble = 0; nibble <= 9; ++nibble) {
    if (nibble <= highestTens) firstLow_[nibble] |= kDigits;
    secondLow_[nibble] |= kDigits;
  }
  firstHigh_[0x3] |= kDigits;
  secondHigh_[0x3] |= kDigits;
  const auto add = [&](Kind kind, char first, char second) {
    firstLow_[first & 0x0F] |= kind;
    firstHigh_[first >> 4] |= kind;
    secondLow_[second & 0x0F] |= kind;
    secondHigh_[second >> 4] |= kind;
  };
  add(kIx, 'i', 'x');
  add(kJu, 'J', 'U');
  add(kLi, 'L', 'I');
  add(kRi, 'R', 'I');
}

std::size_t PossibleIds::find(std::span<const std::uint8_t> bytes, std::size_t from) const {
  return way_ == Way::Shuffles ? findByShuffles(bytes, from) : findPortably(bytes, from);
}

std::size_t PossibleIds::findByShuffles(std::span<const std::uint8_t> bytes, std::size_t from) const {
#if defined(__x86_64__)
  return findByShufflesOnAvx2(bytes, from, firstLow_, firstHigh_, secondLow_, secondHigh_);
#else
  return findPortably(bytes, from);
#endif
}

// One body without helpers that take vectors, so that the compiler keeps them in registers of the
// width the target has.
std::size_t PossibleIds::findPortably(std::span<const std::uint8_t> bytes, std::size_t from) const {
  Tail tail;
  for (std::size_t at = from; at + 1 < bytes.size(); at += kStep) {
    const std::uint8_t* step = stepBytes(bytes, at, tail);
    std::array<Lanes, kStep / kPortableLanes> passing;
    Lanes any{};
    for (std::size_t part = 0; part < passing.size(); ++part) {
      Lanes first;
      Lanes second;
      std::memcpy(&first, step + part * kPortableLanes, kPortableLanes);
      std::memcpy(&second, step + part * kPortableLanes + 1, kPortableLanes);
      const auto digits = (first - '0' <= highestTens_) & (second - '0' <= 9);
      const auto letters = ((first == 'i') & (second == 'x')) | ((first == 'J') & (second == 'U')) |
                           (((first == 'L') | (first == 'R')) & (second == 'I'));
      passing[part] = reinterpret_cast<Lanes>(digits | letters);
      any |= passing[part];
    }
    const auto words = reinterpret_cast<Words>(any);
    if ((words[0] | words[1]) == 0) continue;
    std::array<std::uint8_t, kStep> lanes;
    std::memcpy(lanes.data(), passing.data(), kStep);
    return at + static_cast<std::size_t>(std::find_if(lanes.begin(), lanes.end(), [](std::uint8_t lane) { return lane != 0; }) - lanes.begin());
  }
  return bytes.size();
}

}  // namespace sembrik
