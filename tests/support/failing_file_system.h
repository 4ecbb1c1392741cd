#pragma once

#include <array>
#include <cstddef>

#include "engine/io/file_system.h"

namespace sembrik::test {

// The machine's file system, except that the Nth call of one chosen operation fails
// with a chosen system error, to reach failure paths without a broken disk.
//
// Reading by mapping, each mapping counts as a read; a failing one stands for a stretch of disk
// that cannot be read: its pages raise a real SIGBUS when touched (they lie behind the file's
// end), and a plain read of any byte of it fails with the error too.
class FailingFileSystem final : public FileSystem {
public:
  explicit FailingFileSystem(ReadWay way = ReadWay::Blocks) : way_(way) {}

  enum class Operation { Open, Create, Seek, Read, Write, Truncate, Size, FindData, Close, Erase, CheckWritable, Count };
  static const char* name(Operation operation);

  // Fails the nth (1-based) call of the operation; a full disk's short write instead of an
  // error when systemError is 0.
  void failAt(Operation operation, int nth, int systemError);
  int calls(Operation operation) const { return calls_[static_cast<std::size_t>(operation)]; }
  bool failed() const { return failed_; }

  int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) override;
  int create(const std::string& path, int& handle) override;
  int seek(int handle, std::int64_t position) override;
  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override;
  int write(int handle, std::int64_t position, const void* data, std::size_t count,
            std::size_t& done) override;
  int truncate(int handle, std::int64_t length) override;
  int size(int handle, std::int64_t& length) override;
  int findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) override;
  int close(int handle) override;
  int erase(const std::string& path) override;
  int checkWritable(const std::string& path) override;
  ReadWay readWay() override { return way_; }
  int map(int handle, std::int64_t position, std::size_t length, const std::uint8_t*& address,
          bool& inMemory) override;
  void unmap(const std::uint8_t* address, std::size_t length) override { real_.unmap(address, length); }
  int overlay(const std::uint8_t* at, const void* bytes, std::size_t count) override {
    return real_.overlay(at, bytes, count);
  }

private:
  // The error to give for this call instead of making it, or 0 to make it.
  int fault(Operation operation);

  FileSystem& real_ = systemFileSystem();
  std::array<int, static_cast<std::size_t>(Operation::Count)> calls_{};
  Operation failing_ = Operation::Count;
  int nth_ = 0;
  int systemError_ = 0;
  bool failed_ = false;
  ReadWay way_;
  std::int64_t unreadableFrom_ = 0;  // the stretch a failing mapping stood for
  std::int64_t unreadableTo_ = 0;
};

}  // namespace sembrik::test
