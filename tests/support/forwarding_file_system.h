#pragma once

#include "engine/io/file_system.h"

namespace sembrik::test {

// The machine's file system, for doubles that change one call and pass the others on.
class ForwardingFileSystem : public FileSystem {
public:
  int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) override {
    return real_.openExisting(path, access, handle, kind);
  }
  int create(const std::string& path, int& handle) override { return real_.create(path, handle); }
  int seek(int handle, std::int64_t position) override { return real_.seek(handle, position); }
  int read(int handle, std::int64_t position, void* data, std::size_t count, std::size_t& done) override {
    return real_.read(handle, position, data, count, done);
  }
  int write(int handle, std::int64_t position, const void* data, std::size_t count, std::size_t& done) override {
    return real_.write(handle, position, data, count, done);
  }
  int truncate(int handle, std::int64_t length) override { return real_.truncate(handle, length); }
  int size(int handle, std::int64_t& length) override { return real_.size(handle, length); }
  int findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) override {
    return real_.findData(handle, from, start, end);
  }
  int close(int handle) override { return real_.close(handle); }
  int erase(const std::string& path) override { return real_.erase(path); }
  int checkWritable(const std::string& path) override { return real_.checkWritable(path); }
  OtherWriter findOtherWriter(const std::string& path) override { return real_.findOtherWriter(path); }
  int holdOthersOff(int handle) override { return real_.holdOthersOff(handle); }
  bool writerWaiting(int handle) override { return real_.writerWaiting(handle); }

private:
  FileSystem& real_ = systemFileSystem();
};

}  // namespace sembrik::test
