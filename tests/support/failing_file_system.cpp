#include "tests/support/failing_file_system.h"

#include <cerrno>

namespace sembrik::test {

const char* FailingFileSystem::name(Operation operation) {
  static constexpr const char* kNames[] = {"open", "create", "seek", "read", "write",
                                           "truncate", "size", "find data", "close", "erase", "check writable"};
  return operation < Operation::Count ? kNames[static_cast<std::size_t>(operation)] : "none";
}

void FailingFileSystem::failAt(Operation operation, int nth, int systemError) {
  failing_ = operation;
  nth_ = nth;
  systemError_ = systemError;
}

int FailingFileSystem::fault(Operation operation) {
  const int call = ++calls_[static_cast<std::size_t>(operation)];
  if (operation != failing_ || call != nth_) return 0;
  failed_ = true;
  return systemError_ != 0 ? systemError_ : -1;
}

int FailingFileSystem::openExisting(const std::string& path, Access access, int& handle, FileKind& kind) {
  if (const int error = fault(Operation::Open)) return error;
  return real_.openExisting(path, access, handle, kind);
}

int FailingFileSystem::create(const std::string& path, int& handle) {
  if (const int error = fault(Operation::Create)) return error;
  return real_.create(path, handle);
}

int FailingFileSystem::seek(int handle, std::int64_t position) {
  if (const int error = fault(Operation::Seek)) return error;
  return real_.seek(handle, position);
}

int FailingFileSystem::read(int handle, std::int64_t position, void* data, std::size_t count,
                            std::size_t& done) {
  done = 0;
  if (const int error = fault(Operation::Read)) return error;
  if (position < unreadableTo_ && position + static_cast<std::int64_t>(count) > unreadableFrom_) return systemError_;
  return real_.read(handle, position, data, count, done);
}

int FailingFileSystem::map(int handle, std::int64_t position, std::size_t length, const std::uint8_t*& address,
                           bool& inMemory) {
  if (fault(Operation::Read) == 0) return real_.map(handle, position, length, address, inMemory);
  unreadableFrom_ = position;
  unreadableTo_ = position + static_cast<std::int64_t>(length);
  constexpr std::int64_t kFarBehindTheEnd = std::int64_t{1} << 40;
  return real_.map(handle, position + kFarBehindTheEnd, length, address, inMemory);
}

int FailingFileSystem::write(int handle, std::int64_t position, const void* data, std::size_t count,
                             std::size_t& done) {
  done = 0;
  if (const int error = fault(Operation::Write)) {
    if (error > 0) return error;
    // A disk that just filled up: bytes that replace existing ones still land, and only half of
    // those that would grow the file. A write that grows nothing is refused outright, as a
    // copy-on-write file system does.
    std::int64_t length = 0;
    if (const int sizeError = real_.size(handle, length)) return sizeError;
    const std::int64_t end = position + static_cast<std::int64_t>(count);
    if (end <= length) return ENOSPC;
    const std::size_t replacing = position < length ? static_cast<std::size_t>(length - position) : 0;
    return real_.write(handle, position, data, replacing + (count - replacing) / 2, done);
  }
  return real_.write(handle, position, data, count, done);
}

int FailingFileSystem::truncate(int handle, std::int64_t length) {
  if (const int error = fault(Operation::Truncate)) return error;
  return real_.truncate(handle, length);
}

int FailingFileSystem::size(int handle, std::int64_t& length) {
  if (const int error = fault(Operation::Size)) return error;
  return real_.size(handle, length);
}

int FailingFileSystem::findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) {
  if (const int error = fault(Operation::FindData)) return error;
  return real_.findData(handle, from, start, end);
}

int FailingFileSystem::close(int handle) {
  if (const int error = fault(Operation::Close)) {
    real_.close(handle);  // a failing close still releases the descriptor, as on POSIX
    return error;
  }
  return real_.close(handle);
}

int FailingFileSystem::erase(const std::string& path) {
  if (const int error = fault(Operation::Erase)) return error;
  return real_.erase(path);
}

int FailingFileSystem::checkWritable(const std::string& path) {
  if (const int error = fault(Operation::CheckWritable)) return error;
  return real_.checkWritable(path);
}

}  // namespace sembrik::test
