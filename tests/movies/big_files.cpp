#include "tests/movies/big_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace sembrik::test {
namespace {

class Descriptor {
public:
  Descriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int fd() const { return fd_; }

private:
  int fd_;
};

// Fills the buffer from the offset on, as far as the file reaches; gives the bytes read.
std::size_t readAt(int fd, std::vector<char>& buffer, std::int64_t at) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, at + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("read failed: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

constexpr std::size_t kBlock = 1 << 20;

}  // namespace

void copyWholeFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void appendRest(const std::string& from, std::int64_t offset, const std::string& to) {
  const Descriptor source(from, O_RDONLY);
  // copy_file_range refuses a target opened for appending: it writes at the target's end instead.
  const Descriptor target(to, O_WRONLY);
  loff_t at = offset;
  loff_t end = ::lseek(target.fd(), 0, SEEK_END);
  for (;;) {
    const ssize_t copied = ::copy_file_range(source.fd(), &at, target.fd(), &end, kBlock * 64, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) throw std::runtime_error(std::string("copy_file_range failed: ") + std::strerror(errno));
    if (copied == 0) return;
  }
}

std::string readBytes(const std::string& path, std::int64_t at, std::size_t count) {
  const Descriptor file(path, O_RDONLY);
  std::vector<char> bytes(count);
  bytes.resize(readAt(file.fd(), bytes, at));
  return {bytes.begin(), bytes.end()};
}

void overwriteBytes(const std::string& path, std::int64_t at, const std::string& bytes) {
  const Descriptor file(path, O_WRONLY);
  if (::pwrite(file.fd(), bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::optional<std::int64_t> firstDifference(const std::string& a, const std::string& b) {
  const Descriptor first(a, O_RDONLY);
  const Descriptor second(b, O_RDONLY);
  std::vector<char> one(kBlock);
  std::vector<char> other(kBlock);
  for (std::int64_t at = 0;; at += static_cast<std::int64_t>(kBlock)) {
    const std::size_t got = readAt(first.fd(), one, at);
    const std::size_t gotOther = readAt(second.fd(), other, at);
    const std::size_t common = std::min(got, gotOther);
    // memcmp first: a byte-by-byte loop over gigabytes is slow in the sanitized debug build.
    if (std::memcmp(one.data(), other.data(), common) != 0) {
      return at + (std::mismatch(one.begin(), one.end(), other.begin()).first - one.begin());
    }
    if (got != gotOther) return at + static_cast<std::int64_t>(common);
    if (got < kBlock) return std::nullopt;
  }
}

}  // namespace sembrik::test
