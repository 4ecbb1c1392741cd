#pragma once

#include "engine/avi/index_work.h"
#include "engine/message_log.h"

namespace sembrik {

enum class Signature {
  Avi,
  NotAvi,
  SecondMovie,  // a further "AVI " form behind the first and its AVI 2.0 forms, which the operations would destroy
};

// Tests bytes 8 to 15 of the open SourceFile for "AVI LIST", then looks for a second movie.
Signature ReadSignature(TIndexWork& work);

// The same for an operation: on rejection it logs why and closes SourceFile.
bool CheckSignature(TIndexWork& work, MessageLog& log);

// Walks the top-level chunks to the movie list and sets MoviBase and MoviSize. Returns false
// on a size field that cannot be walked; a missing movie list raises error 100.
bool FindMovieList(TIndexWork& work);

}  // namespace sembrik
