#pragma once

#include <cstdint>

namespace sembrik::bench {

// One movie list: the position of its list type "movi" and its size field. An AVI 2.0 file has
// one in each RIFF form.
struct MovieList {
  std::int64_t base = 0;
  std::int64_t size = 0;
};

}  // namespace sembrik::bench
