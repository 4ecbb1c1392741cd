#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "tests/support/forwarding_file_system.h"

namespace sembrik::test {

// The machine's file system, except that the nth write waits until the test releases it: an
// operation that takes as long as the test needs, without timing anything. What the test wants
// done on the operation's thread runs just before the wait and just after it.
class HeldFileSystem final : public ForwardingFileSystem {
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

  int write(int handle, std::int64_t position, const void* data, std::size_t count, std::size_t& done) override {
    if (++writes_ == nthWrite_) hold();
    return ForwardingFileSystem::write(handle, position, data, count, done);
  }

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

  const int nthWrite_;
  int writes_ = 0;  // only the operation's thread counts
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace sembrik::test
