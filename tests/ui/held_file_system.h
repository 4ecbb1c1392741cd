#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/io/file_system.h"

namespace sembrik::test {

// The machine's file system, except that the nth write waits until the test releases it: an
// operation that takes as long as the test needs, without timing anything. What the test wants
// done on the operation's thread runs just before the wait and just after it.
class HeldFileSystem final : public FileSystem {
public:
  explicit HeldFileSystem(int nthWrite) : nthWrite_(nthWrite) {}

  std::function<void()> beforeHold;
  std::function<void()> afterHold;

  bool holding() const {
    const std::lock_guard lock(mutex_);
    return holding_;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) override {
    return real_.openExisting(path, access, handle, kind);
  }
  int checkWritable(const std::string& path) override { return real_.checkWritable(path); }
  int create(const std::string& path, int& handle) override { return real_.create(path, handle); }
  int seek(int handle, std::int64_t position) override { return real_.seek(handle, position); }
  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override {
    return real_.read(handle, position, data, count, done);
  }
  int write(int handle, std::int64_t position, const void* data, std::size_t count, std::size_t& done) override {
    if (++writes_ == nthWrite_) hold();
    return real_.write(handle, position, data, count, done);
  }
  int truncate(int handle, std::int64_t length) override { return real_.truncate(handle, length); }
  int size(int handle, std::int64_t& length) override { return real_.size(handle, length); }
  int close(int handle) override { return real_.close(handle); }
  int erase(const std::string& path) override { return real_.erase(path); }

private:
  void hold() {
    if (beforeHold) beforeHold();
    std::unique_lock lock(mutex_);
    holding_ = true;
    changed_.wait(lock, [this] { return released_; });
    holding_ = false;
    lock.unlock();
    if (afterHold) afterHold();
  }

  FileSystem& real_ = systemFileSystem();
  const int nthWrite_;
  int writes_ = 0;  // only the operation's thread counts
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace sembrik::test
