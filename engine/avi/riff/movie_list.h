#pragma once

#include <cstdint>
#include <optional>

#include "engine/io/file_slot.h"
#include "engine/message_log.h"

namespace sembrik {

enum class Signature {
  Avi,
  NotAvi,
  SecondMovie,  // a further "AVI " form behind the first and its AVI 2.0 forms, which the operations would destroy
};

// Tests bytes 8 to 15 of the open file for "AVI LIST", then looks for a second movie.
Signature ReadSignature(FileSlot& file);

// The same for an operation: on rejection it logs why and closes the file.
bool CheckSignature(FileSlot& file, MessageLog& log);

// Where the movie list stands: the position of its "movi" type, and its size field as declared.
struct MovieListPlace {
  std::int32_t base = 0;
  std::int32_t declaredSize = 0;
};

// Walks the top-level chunks to the movie list. None on a size field that cannot be walked;
// a missing movie list raises error 100.
std::optional<MovieListPlace> FindMovieList(FileSlot& file);

}  // namespace sembrik
