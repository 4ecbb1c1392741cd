/*
 * Builds a big AVI file by repeating a small movie's chunks in order and stretching the video
 * ones. makeBigMovie works out the stretch factor, then writes the chunks at computed positions
 * through OutputFile. The headers go in last, because the list size is known only once the last
 * chunk is placed. The end is then shaped: a cut inside the last chunk, or the full length with an
 * unwritten tail.
 */
#include "bench/big_movie.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "bench/riff_bytes.h"
#include "tests/movies/avi_layout.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::bench {
namespace {

using test::MovieChunk;

// Enough of each chunk's data for any key-frame test to find what it looks for.
constexpr std::int64_t kFirstBytes = 4096;

// Owns the descriptor and closes it on destruction, hence no copies. Writes name their position,
// so they may come in any order.
class OutputFile {
public:
  explicit OutputFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot create " + path);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { ::close(fd_); }

  void writeAt(std::int64_t position, const std::uint8_t* data, std::size_t count) {
    if (::pwrite(fd_, data, count, position) != static_cast<ssize_t>(count)) throw std::runtime_error("write failed");
  }
  // Fills [from, to) with bytes that are neither zeros nor a hole.
  void fill(std::int64_t from, std::int64_t to) {
    static const Bytes filler(std::size_t{1} << 20, 0x5A);
    write(filler, from, to);
  }
  // Writes zeros over [from, to): unwritten space that is not a hole.
  void zeros(std::int64_t from, std::int64_t to) {
    static const Bytes nothing(std::size_t{1} << 20, 0);
    write(nothing, from, to);
  }
  void endAt(std::int64_t length) {
    if (::ftruncate(fd_, length) != 0) throw std::runtime_error("truncate failed");
  }

private:
  // Goes in pieces of at most one filler block: 2.5 MiB is written as 1, 1 and 0.5 MiB. An empty
  // range writes nothing.
  void write(const Bytes& filler, std::int64_t from, std::int64_t to) {
    while (from < to) {
      const auto count =
          static_cast<std::size_t>(std::min<std::int64_t>(to - from, static_cast<std::int64_t>(filler.size())));
      writeAt(from, filler.data(), count);
      from += static_cast<std::int64_t>(count);
    }
  }

  int fd_;
};

}  // namespace

BigMovie makeBigMovie(const std::string& smallMovie, const std::string& path, const BigMovieShape& shape) {
  const Bytes small = test::readFile(smallMovie);
  const test::MovieLayout layout = test::readMovieLayout(small);
  const std::vector<MovieChunk>& pattern = layout.chunks;
  if (pattern.empty()) throw std::runtime_error("the sample movie has no chunks");

  // Scale the video so that the whole list carries about the declared bytes.
  std::int64_t videoBytes = 0;
  std::int64_t otherBytes = 0;
  for (std::int64_t i = 0; i < shape.chunks; ++i) {
    const MovieChunk& chunk = pattern[static_cast<std::size_t>(i) % pattern.size()];
    (isVideoChunk(chunk.id) ? videoBytes : otherBytes) += chunk.size;
  }
  // Chunk headers count towards the target at 8 bytes each, pad bytes do not, so the total is
  // approximate.
  const double scale =
      videoBytes == 0 ? 1.0 : static_cast<double>(shape.movieBytes - otherBytes - 8 * shape.chunks) / static_cast<double>(videoBytes);

  BigMovie movie;
  movie.path = path;
  movie.chunks = shape.chunks;
  OutputFile out(path);
  // Offsets count from the "movi" code, which takes the first 4 bytes.
  std::int64_t offset = 4;
  std::int64_t lastStart = 0;
  std::int64_t lastSize = 0;
  Bytes head(8 + kFirstBytes);
  for (std::int64_t i = 0; i < shape.chunks; ++i) {
    const MovieChunk& chunk = pattern[static_cast<std::size_t>(i) % pattern.size()];
    const std::int64_t size = isVideoChunk(chunk.id) ? static_cast<std::int64_t>(chunk.size * scale) : chunk.size;
    // Bounded by the new chunk's size, the data the sample chunk has, and the room in head.
    const std::int64_t copied = std::min<std::int64_t>({size, chunk.size, kFirstBytes});
    std::copy_n(chunk.id.begin(), 4, head.begin());
    putLe(head, 4, static_cast<std::uint64_t>(size), 4);
    const auto source = small.begin() + layout.moviBase + chunk.offset + 8;
    std::copy(source, source + copied, head.begin() + 8);
    out.writeAt(layout.moviBase + offset, head.data(), static_cast<std::size_t>(8 + copied));
    // An odd size is followed by a pad byte that the size field leaves out: with size 5001 and
    // 4096 bytes copied, 906 bytes are filled.
    out.fill(layout.moviBase + offset + 8 + copied, layout.moviBase + offset + 8 + size + (size & 1));
    lastStart = offset;
    lastSize = size;
    offset += 8 + size + (size & 1);
  }

  // The sample's headers, with the sizes of the complete file this download would have become.
  movie.movieLists = {{layout.moviBase, offset}};
  Bytes header(small.begin(), small.begin() + layout.moviBase + 4);
  // A RIFF size excludes its own 8-byte header. The 8 + 16 * chunks make room for an idx1 that is
  // counted here but not written.
  putLe(header, 4, static_cast<std::uint64_t>(layout.moviBase + offset + 8 + 16 * shape.chunks - 8), 4);
  putLe(header, static_cast<std::size_t>(layout.moviBase - 4), static_cast<std::uint64_t>(offset), 4);
  out.writeAt(0, header.data(), header.size());

  if (shape.unwrittenTail > 0) {
    // Long enough for the index the complete file ends with; unwritten from a grid point on.
    movie.length = layout.moviBase + offset + 8 + 16 * shape.chunks;
    constexpr std::int64_t kPiece = 16 * 1024;
    // Rounds down to the grid: a length of 100000 with a tail of 0.25 gives 75000, then 65536.
    const auto unwritten =
        static_cast<std::int64_t>(static_cast<double>(movie.length) * (1 - shape.unwrittenTail)) / kPiece * kPiece;
    if (shape.unwrittenAsHole) {
      // Shrinking drops the data already written there; growing again leaves a hole that reads as
      // zeros.
      out.endAt(unwritten);
      out.endAt(movie.length);
    } else {
      out.zeros(unwritten, movie.length);
    }
    return movie;
  }
  movie.completeChunks = shape.chunks - 1;
  // A last chunk of 101 bytes keeps 50 of them.
  movie.length = layout.moviBase + lastStart + 8 + lastSize / 2;
  if (lastSize < 2) throw std::runtime_error("the last chunk has no data to cut inside");
  out.endAt(movie.length);
  return movie;
}

}  // namespace sembrik::bench
