#pragma once

// The index engine: everything that reads or changes an AVI file.

#include <string>

#include "engine/avi/index_work.h"
#include "engine/avi/progress_sink.h"
#include "engine/io/file_in_use.h"
#include "engine/io/io_error.h"
#include "engine/avi/message_log.h"
#include "engine/avi/progress_sink.h"

namespace sembrik {

inline constexpr const char* kTemporaryIndexName = "$TEMP.IDX";

// Tests bytes 8 to 15 of the open SourceFile for "AVI LIST". On rejection it logs why and
// closes SourceFile. It then refuses a file with a second movie, a further "AVI " form behind the
// first and its AVI 2.0 forms, which the operations would destroy.
bool CheckSignature(TIndexWork& work, MessageLog& log);

// Walks the top-level chunks to the movie list and sets MoviBase and MoviSize. Returns false
// on a size field that cannot be walked; a missing movie list raises error 100.
bool FindMovieList(TIndexWork& work);

// Cuts the file before its first incomplete movie chunk and writes a new idx1 behind the movie list.
void RebuildIndex(TIndexWork& work, const std::string& path, MessageLog& log);

// Cuts the file at the declared end of its movie list, removing the index behind it.
void StripIndex(TIndexWork& work, const std::string& path, MessageLog& log);

}  // namespace sembrik
