#pragma once

// Copies of a movie as download programs leave them: created at full size, with some pieces not
// written yet, either as zeros written out or as holes of a sparse file.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/avi_bytes.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {

struct ByteRange {
  std::int64_t start;
  std::int64_t end;
};

enum class Unwritten { Zeros, Holes };

// The complete movie at full size with the given ranges unwritten.
void writeDownloadCopy(const std::string& path, const Bytes& complete, const std::vector<ByteRange>& unwritten,
                       Unwritten kind);

// The bytes a reader sees in such a copy: zeros in the unwritten ranges.
Bytes withZeros(const Bytes& complete, const std::vector<ByteRange>& unwritten);

// The pieces (of pieceSize, aligned to the start) that are missing when a share of them is present,
// chosen in an order fixed by the seed.
std::vector<ByteRange> missingPieces(std::int64_t fileSize, std::int64_t pieceSize, double presentShare,
                                     unsigned seed);

}  // namespace sembrik::test
