#pragma once

#include <string>
#include <vector>

#include "engine/index_engine.h"
#include "tests/support/avi_bytes.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {

enum class Operation { Rebuild, Strip };

// What one engine operation did to one file.
struct Outcome {
  std::vector<std::string> log;  // newest first
  Bytes file;                    // the file afterwards
  int errorCode = 0;             // the I/O error that stopped it, or 0
  std::vector<std::string> folder;  // the scratch folder's entries afterwards
};

// Writes the bytes to "movie.avi" in a fresh scratch folder, which is the current directory
// while the operation runs on it, and reports what happened.
Outcome runOn(Operation operation, const Bytes& input, FileSystem& files = systemFileSystem());

// Runs the operation on the file as it is, in the current directory.
void runOperation(Operation operation, TIndexWork& work, const std::string& path, MessageLog& log);

// Runs the operation on a file of the scratch folder, which must be the current directory,
// and reports what happened.
Outcome runIn(const ScratchDir& dir, Operation operation, const std::string& path,
              FileSystem& files = systemFileSystem());

}  // namespace sembrik::test
