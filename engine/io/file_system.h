#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sembrik {

// The system's file calls beneath a FileSlot. Every call returns 0 or the system's error
// number; tests put a file system in its place that fails a chosen call on demand.
class FileSystem {
public:
  enum class Access { ReadOnly, ReadWrite };

  virtual ~FileSystem() = default;
  virtual int openExisting(const std::string& path, Access access, int& handle) = 0;
  // Creates or empties a regular file, never through a symbolic link.
  virtual int create(const std::string& path, int& handle) = 0;
  virtual int seek(int handle, std::int64_t position) = 0;
  // Reads up to count bytes at position; done < count only at the end of the file.
  virtual int read(int handle, std::int64_t position, void* data, std::size_t count,
                   std::size_t& done) = 0;
  virtual int write(int handle, std::int64_t position, const void* data, std::size_t count,
                    std::size_t& done) = 0;
  virtual int truncate(int handle, std::int64_t length) = 0;
  virtual int size(int handle, std::int64_t& length) = 0;
  // The first stretch of written data at or after from: [start, end). A file system that
  // cannot tell holes from data reports all of it as data; start == end when none is left.
  virtual int findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) = 0;
  virtual int close(int handle) = 0;
  virtual int erase(const std::string& path) = 0;
};

// The machine's own file system.
FileSystem& systemFileSystem();

}  // namespace sembrik
