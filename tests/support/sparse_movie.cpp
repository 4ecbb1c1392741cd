#include "tests/support/sparse_movie.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/avi_bytes.h"

namespace sembrik::test {
namespace {

void writeAt(int fd, std::int64_t position, const Bytes& bytes) {
  if (::pwrite(fd, bytes.data(), bytes.size(), position) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write the sparse movie");
  }
}

}  // namespace

SparseMovie writeSparseMovie(const std::string& path, int chunkCount, std::int32_t chunkSize) {
  if (chunkSize > kLargestSparseChunk) throw std::invalid_argument("sparse movie chunks must hold no whole piece");
  const std::int64_t spacing = 8 + std::int64_t{chunkSize} + (chunkSize & 1);
  const std::int64_t moviSize = 4 + chunkCount * spacing;
  SparseMovie movie;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const auto size = [](std::int64_t value) { return le32(static_cast<std::int32_t>(value)); };
  writeAt(fd, 0, join({text("RIFF"), size(moviSize + 24), text("AVI "), text("LIST"), le32(4), text("hdrl"),
                       text("LIST"), size(moviSize), text("movi")}));
  for (int i = 0; i < chunkCount; ++i) {
    writeAt(fd, movie.moviBase + 4 + i * spacing, join({chunkHeader("00dc", chunkSize), raw({9})}));
  }
  movie.length = movie.moviBase + moviSize - chunkSize / 2;
  const bool cut = ::ftruncate(fd, movie.length) == 0;
  ::close(fd);
  if (!cut) throw std::runtime_error("cannot cut the sparse movie");
  return movie;
}

}  // namespace sembrik::test
