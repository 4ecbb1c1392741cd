/*
 * Turns the chunk layout of a complete movie into lengths at which to truncate it. Most targets
 * lie at sixths of the chunk list. Where a cut needs data or an odd size, the search runs forward
 * from its sixth, and the cut is dropped when no chunk fits.
 */
#include "tests/movies/cut_plan.h"

#include <stdexcept>

namespace sembrik::test {
namespace {

// The first chunk from `from` on that satisfies the test.
template <typename Test>
std::size_t firstChunkFrom(const MovieLayout& movie, std::size_t from, Test test) {
  for (std::size_t i = from; i < movie.chunks.size(); ++i) {
    if (test(movie.chunks[i])) return i;
  }
  // The chunk count means no match, so callers test for it before indexing.
  return movie.chunks.size();
}

}  // namespace

std::vector<Cut> planCuts(const MovieLayout& movie) {
  const std::size_t count = movie.chunks.size();
  // With 12 chunks the sixths are chunks 2, 4, 6, 8 and 10, all distinct.
  if (count < 12) throw std::runtime_error("movie too short to cut in many places");
  // The cut in chunk i keeps chunks 0 .. i-1.
  auto at = [&](CutKind kind, std::string where, std::size_t i, std::int64_t intoChunk) {
    return Cut{kind, std::move(where), movie.moviBase + movie.chunks[i].offset + intoChunk, i};
  };
  auto sixth = [&](std::size_t n) { return count * n / 6; };

  std::vector<Cut> cuts;
  cuts.push_back(at(CutKind::BeforeFirstChunk, "exactly before the first chunk", 0, 0));
  cuts.push_back(at(CutKind::InsideHeader, "inside a chunk header", sixth(1), 5));
  // A chunk with data, so that the cut leaves it incomplete.
  const std::size_t header = firstChunkFrom(movie, sixth(2), [](const MovieChunk& c) { return c.size >= 1; });
  if (header < count) cuts.push_back(at(CutKind::BehindHeader, "right behind a chunk header", header, 8));
  const std::size_t withData = firstChunkFrom(movie, sixth(3), [](const MovieChunk& c) { return c.size >= 2; });
  if (withData < count) cuts.push_back(at(CutKind::InsideData, "inside a chunk's data", withData, 8 + movie.chunks[withData].size / 2));
  const std::size_t odd = firstChunkFrom(movie, sixth(4), [](const MovieChunk& c) { return c.size % 2 == 1; });
  // For 7 data bytes the cut falls at 8 + 7: the data is whole, yet the chunk is not counted as
  // kept.
  if (odd < count) cuts.push_back(at(CutKind::InsidePadByte, "inside a missing pad byte", odd, 8 + movie.chunks[odd].size));
  cuts.push_back(at(CutKind::BetweenChunks, "exactly between two chunks", sixth(5), 0));
  // Stopping at chunk 0 keeps the unsigned index from wrapping.
  std::size_t last = count - 1;
  while (last > 0 && movie.chunks[last].size < 2) --last;
  cuts.push_back(at(CutKind::InsideLastChunk, "inside the last chunk with data", last, 8 + movie.chunks[last].size / 2));
  return cuts;
}

}  // namespace sembrik::test
