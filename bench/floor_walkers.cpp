/*
 * Walks the chunk headers of AVI movie lists in several ways, so that the cost of the file access
 * can be compared. The template walk holds the shared logic: it asks a readHead callback for 9
 * bytes at a position, checks that the chunk fits into the file and moves on to the next. The
 * public walkers differ in the callback they pass. readMovieLists stands apart and reads the
 * lists' bytes without parsing them.
 */
#include "bench/floor_walkers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace sembrik::bench {
namespace {

// Four bytes of id, four of size and the first data byte.
constexpr std::int64_t kHeadLength = 9;

class ReadOnlyFile {
public:
  explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) throw std::runtime_error("cannot stat " + path);
    // Taken once at opening; the walks judge completeness against this size.
    size_ = status.st_size;
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { ::close(fd_); }

  int fd() const { return fd_; }
  std::int64_t size() const { return size_; }

private:
  int fd_;
  std::int64_t size_ = 0;
};

// Sizes from 2 GiB up come out negative, which walk takes as the end.
std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The walk itself; readHead fills the 9 bytes at a file position, or says they are not there.
template <typename ReadHead>
Walk walk(std::int64_t fileSize, const std::vector<MovieList>& lists, ReadHead readHead) {
  Walk result;
  std::uint8_t head[kHeadLength];
  for (const MovieList& list : lists) {
    std::int64_t offset = 4;
    while (offset < list.size) {
      // A failure ends the whole walk, not just this list.
      if (!readHead(list.base + offset, head)) return result;
      const std::int32_t size = le32(head + 4);
      if (size < 0) return result;
      const std::int64_t next = offset + 8 + size + (size & 1);
      // The pad byte counts: a chunk of 5 bytes needs 14 in the file, header included.
      if (list.base + next > fileSize) return result;
      ++result.completeChunks;
      // For an empty chunk this is the byte behind its header.
      result.firstBytes += head[8];
      offset = next;
    }
  }
  return result;
}

}  // namespace

Walk walkWithReads(const std::string& path, const std::vector<MovieList>& lists) {
  const ReadOnlyFile file(path);
  return walk(file.size(), lists, [&](std::int64_t position, std::uint8_t* head) {
    return ::pread(file.fd(), head, kHeadLength, position) == kHeadLength;
  });
}

Walk walkMapped(const std::string& path, const std::vector<MovieList>& lists) {
  const ReadOnlyFile file(path);
  const auto length = static_cast<std::size_t>(file.size());
  // An empty file cannot be mapped, so it throws here.
  void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd(), 0);
  if (view == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  const auto* bytes = static_cast<const std::uint8_t*>(view);
  const Walk result = walk(file.size(), lists, [&](std::int64_t position, std::uint8_t* head) {
    // Copying past the file's end would read outside the mapped data.
    if (position + kHeadLength > file.size()) return false;
    std::memcpy(head, bytes + position, kHeadLength);
    return true;
  });
  ::munmap(view, length);
  return result;
}

Walk walkBuffered(const std::string& path, const std::vector<MovieList>& lists, std::size_t blockBytes) {
  const ReadOnlyFile file(path);
  std::vector<std::uint8_t> block(blockBytes);
  std::int64_t blockStart = 0;
  std::int64_t blockLength = 0;
  return walk(file.size(), lists, [&](std::int64_t position, std::uint8_t* head) {
    // Also true for a header that straddles the block's end; the new block then starts at that
    // header. With a block covering 0 to 262144, a header at 262140 causes a reload. The initial
    // length of 0 forces the first read.
    if (position < blockStart || position + kHeadLength > blockStart + blockLength) {
      const ssize_t got = ::pread(file.fd(), block.data(), block.size(), position);
      if (got < kHeadLength) return false;
      blockStart = position;
      blockLength = got;
    }
    std::memcpy(head, block.data() + (position - blockStart), kHeadLength);
    return true;
  });
}

std::int64_t readMovieLists(const std::string& path, const std::vector<MovieList>& lists, std::size_t blockBytes) {
  const ReadOnlyFile file(path);
  std::vector<char> block(blockBytes);
  std::int64_t total = 0;
  for (const MovieList& list : lists) {
    for (std::int64_t position = list.base; position < list.base + list.size;) {
      const auto wanted = static_cast<std::size_t>(
          std::min<std::int64_t>(list.base + list.size - position, static_cast<std::int64_t>(block.size())));
      const ssize_t got = ::pread(file.fd(), block.data(), wanted, position);
      // End of file or a read error: gives what was read so far.
      if (got <= 0) return total;
      total += got;
      // A short read just moves the position on, and the loop asks for the rest.
      position += got;
    }
  }
  return total;
}

}  // namespace sembrik::bench
