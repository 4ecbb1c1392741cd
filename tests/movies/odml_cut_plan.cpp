/*
 * Turns the layout of a complete movie into the lengths at which a copy of it can be cut. The
 * places come from the data chunks of the first two forms and from the index chunks of each form,
 * all as byte offsets in the uncut file. A second pass can thin such a list to one cut for each
 * number of data chunks kept.
 */
#include "tests/movies/odml_cut_plan.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace sembrik::test {
namespace {

// The data chunks of one form, in file order.
std::vector<StoredChunk> dataChunksOfForm(const OdmlLayout& movie, std::size_t form) {
  std::vector<StoredChunk> chunks;
  for (const StoredChunk& chunk : movie.chunks) {
    if (chunk.stream() >= 0 && movie.formOf(chunk.at) == form) chunks.push_back(chunk);
  }
  return chunks;
}

// The first chunk with some data from the given share of the chunks on.
const StoredChunk& chunkWithDataFrom(const std::vector<StoredChunk>& chunks, std::size_t sixths) {
  // With 12 chunks, 3 sixths start at index 6 and 5 sixths at index 10. Chunks under 2 bytes are
  // passed over: half their size is 0, so the cut would keep none of their data.
  for (std::size_t i = chunks.size() * sixths / 6; i < chunks.size(); ++i) {
    if (chunks[i].size >= 2) return chunks[i];
  }
  throw std::runtime_error("no chunk with data to cut into");
}

std::int64_t middleOf(const StoredChunk& chunk) { return chunk.dataAt() + chunk.size / 2; }

}  // namespace

std::vector<OdmlCut> planOdmlCuts(const OdmlLayout& movie) {
  if (movie.forms.size() < 2) throw std::runtime_error("movie with a single RIFF form");
  const std::vector<StoredChunk> first = dataChunksOfForm(movie, 0);
  const std::vector<StoredChunk> second = dataChunksOfForm(movie, 1);
  if (first.size() < 6 || second.size() < 6) throw std::runtime_error("too few chunks to cut between");
  const std::int64_t secondForm = movie.forms[1].at;

  // The form type starts at 8, so 10 keeps "AV"; the list type starts at 20, so 22 keeps "mo". The
  // latter needs the movie list to stand first in the second form.
  std::vector<OdmlCut> cuts = {
      {"inside a chunk in the middle of the first form's movie list", middleOf(chunkWithDataFrom(first, 3))},
      {"exactly at the second form's RIFF header", secondForm},
      {"inside the second form's type AVIX", secondForm + 10},
      {"inside the type movi of the second form's movie list", secondForm + 22},
      {"exactly between two chunks in the middle of the second form's movie list", second[second.size() / 2].at},
      {"inside a chunk late in the second form's movie list", middleOf(chunkWithDataFrom(second, 5))},
  };
  for (std::size_t form = 0; form < movie.forms.size(); ++form) {
    for (const StoredChunk& chunk : movie.chunks) {
      if (chunk.id.starts_with("ix") && chunk.size >= 2 && movie.formOf(chunk.at) == form) {
        cuts.push_back({"inside the standard index " + chunk.id + " of form " + std::to_string(form + 1) + "'s movie list",
                        middleOf(chunk)});
        break;
      }
    }
  }
  return cuts;
}

std::vector<OdmlCut> cutsKeepingDistinctChunks(const std::vector<OdmlCut>& cuts, const OdmlLayout& movie) {
  std::set<std::ptrdiff_t> kept;
  std::vector<OdmlCut> distinct;
  for (const OdmlCut& cut : cuts) {
    // Data chunks end in file order: how many end before the cut tells which ones it keeps.
    const std::ptrdiff_t count = std::count_if(movie.chunks.begin(), movie.chunks.end(), [&](const StoredChunk& chunk) {
      return chunk.stream() >= 0 && chunk.end() <= cut.length;
    });
    // insert refuses a count already seen, so of cuts keeping equal chunks the first in the list
    // stays.
    if (kept.insert(count).second) distinct.push_back(cut);
  }
  return distinct;
}

}  // namespace sembrik::test
