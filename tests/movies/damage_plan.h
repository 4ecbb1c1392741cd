#pragma once

// Copies of a complete movie damaged once near 40 % the ways downloads and disks damage files,
// then cut short at 85 %, with where each of the complete movie's chunks stands in them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/movies/avi_layout.h"

namespace sembrik::test {

enum class DamageKind {
  RandomBytes,       // written over the movie
  WrittenTwice,      // the movie's bytes from `at` repeated right behind themselves
  LeftOut,           // the movie's bytes from `at` missing
  LargerSizeField,   // one chunk's size field at `at` grown by `length`
  OtherMoviePasted,  // bytes of another movie inserted at `at`
};

struct Damage {
  std::string where;
  DamageKind kind;
  std::int64_t at = 0;  // in the complete movie
  std::int64_t length = 0;
};

// The damages of the table, placed by the complete movie's chunks: inside one chunk's data,
// across a chunk header, across several chunks.
std::vector<Damage> planDamages(const MovieLayout& complete, std::int64_t fileSize);

struct DamagedCopy {
  Damage damage;
  Bytes bytes;  // damaged, then cut short
  // The complete movie's chunks that stand whole and untouched behind the damage in the copy,
  // by their offset there (from the movie list's type, as the index counts).
  std::vector<std::int64_t> intactBehind;
  // The chunk whose data the damage begins in, by its offset, when its header and the next one
  // stand untouched: its entry may stay, with the damaged data.
  std::optional<std::int64_t> damagedInPlace;
};

// Random bytes come from a generator seeded with `seed`; pasted bytes from `otherMovie`.
DamagedCopy damageCopy(const Bytes& complete, const MovieLayout& layout, const Damage& damage, const Bytes& otherMovie,
                       unsigned seed);

}  // namespace sembrik::test
