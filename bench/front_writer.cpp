/*
 * Collects appended bytes in a buffer and writes it out whenever it reaches 8 MiB. Bytes past the
 * limit are counted but never written. finish has to be called at the end, since the destructor
 * only closes the file and drops what is still buffered.
 */
#include "bench/front_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sembrik::bench {
namespace {

constexpr std::size_t kBlock = std::size_t{8} << 20;
constexpr std::uint8_t kFiller = 0x5A;

}  // namespace

FrontWriter::FrontWriter(const std::string& path, std::int64_t limit)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), limit_(limit) {
  if (fd_ < 0) throw std::runtime_error("cannot create " + path);
  buffer_.reserve(kBlock);
}

FrontWriter::~FrontWriter() { ::close(fd_); }

void FrontWriter::append(const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    // At least 1, because a full buffer is flushed at once.
    const std::size_t taken = std::min(count, kBlock - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + taken);
    data += taken;
    count -= taken;
    position_ += static_cast<std::int64_t>(taken);
    if (buffer_.size() == kBlock) flush();
  }
}

void FrontWriter::appendFiller(std::int64_t count) {
  while (count > 0) {
    const auto taken = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(kBlock - buffer_.size())));
    buffer_.resize(buffer_.size() + taken, kFiller);
    count -= static_cast<std::int64_t>(taken);
    position_ += static_cast<std::int64_t>(taken);
    if (buffer_.size() == kBlock) flush();
  }
}

void FrontWriter::flush() {
  // With a limit of 10 MiB, the first block is written whole, the second gives 2 MiB and later
  // ones nothing.
  const auto kept = static_cast<std::size_t>(
      std::clamp<std::int64_t>(limit_ - flushed_, 0, static_cast<std::int64_t>(buffer_.size())));
  std::size_t written = 0;
  while (written < kept) {
    const ssize_t done = ::pwrite(fd_, buffer_.data() + written, kept - written, flushed_ + static_cast<std::int64_t>(written));
    if (done <= 0) throw std::runtime_error("write failed");
    written += static_cast<std::size_t>(done);
  }
  // Advances by the whole buffer, dropped bytes included, to stay in step with position_.
  flushed_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
}

void FrontWriter::finish() {
  flush();
  if (::ftruncate(fd_, std::min(position_, limit_)) != 0) throw std::runtime_error("truncate failed");
}

}  // namespace sembrik::bench
