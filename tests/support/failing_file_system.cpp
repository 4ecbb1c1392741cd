#include "tests/support/failing_file_system.h"

namespace sembrik::test {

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

int FailingFileSystem::openExisting(const std::string& path, Access access, int& handle) {
  if (const int error = fault(Operation::Open)) return error;
  return real_.openExisting(path, access, handle);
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
  return real_.read(handle, position, data, count, done);
}

int FailingFileSystem::write(int handle, std::int64_t position, const void* data, std::size_t count,
                             std::size_t& done) {
  done = 0;
  if (const int error = fault(Operation::Write)) {
    if (error > 0) return error;
    // A short write: half the bytes land, as on a disk that just filled up.
    return real_.write(handle, position, data, count / 2, done);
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

}  // namespace sembrik::test
