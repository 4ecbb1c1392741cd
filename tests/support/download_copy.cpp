#include "tests/support/download_copy.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>

namespace sembrik::test {

Bytes withZeros(const Bytes& complete, const std::vector<ByteRange>& unwritten) {
  Bytes copy = complete;
  for (const ByteRange& range : unwritten) {
    std::fill(copy.begin() + range.start, copy.begin() + std::min<std::int64_t>(range.end, std::ssize(copy)), 0);
  }
  return copy;
}

void writeDownloadCopy(const std::string& path, const Bytes& complete, const std::vector<ByteRange>& unwritten,
                       Unwritten kind) {
  const Bytes zeroed = withZeros(complete, unwritten);
  if (kind == Unwritten::Zeros) {
    writeFile(path, zeroed);
    return;
  }
  // A file created at its full size with nothing in it, then each written piece put in place.
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, complete.size());
  std::vector<ByteRange> sorted = unwritten;
  std::sort(sorted.begin(), sorted.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::int64_t written = 0;
  const auto put = [&](std::int64_t from, std::int64_t to) {
    if (to <= from) return;
    file.seekp(from);
    file.write(reinterpret_cast<const char*>(zeroed.data() + from), to - from);
  };
  for (const ByteRange& range : sorted) {
    put(written, range.start);
    written = std::max(written, range.end);
  }
  put(written, std::ssize(complete));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<ByteRange> missingPieces(std::int64_t fileSize, std::int64_t pieceSize, double presentShare,
                                     unsigned seed) {
  const std::int64_t count = (fileSize + pieceSize - 1) / pieceSize;
  std::vector<std::int64_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(seed);
  std::shuffle(order.begin(), order.end(), random);
  const auto present = static_cast<std::size_t>(presentShare * static_cast<double>(count) + 0.5);
  std::vector<ByteRange> missing;
  for (std::size_t i = present; i < order.size(); ++i) {
    missing.push_back({order[i] * pieceSize, std::min(fileSize, (order[i] + 1) * pieceSize)});
  }
  std::sort(missing.begin(), missing.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  return missing;
}

}  // namespace sembrik::test
