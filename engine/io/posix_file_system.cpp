#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "engine/io/file_system.h"
#include "engine/io/mapped_reader.h"

namespace sembrik {
namespace {

class PosixFileSystem final : public FileSystem {
public:
  int openExisting(const std::string& path, Access access, int& handle) override {
    const int mode = access == Access::ReadOnly ? O_RDONLY : O_RDWR;
    const int fd = ::open(path.c_str(), mode | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      views_[fd] = std::make_unique<MappedReader>(fd, status.st_size);
    }
    handle = fd;
    return 0;
  }

  int create(const std::string& path, int& handle) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
  }

  // Reads and writes carry their own position, so a seek has nothing to ask of the system.
  int seek(int, std::int64_t position) override { return position < 0 ? EINVAL : 0; }

  int read(int handle, std::int64_t position, void* data, std::size_t count,
           std::size_t& done) override {
    done = 0;
    if (const auto view = views_.find(handle); view != views_.end() && view->second->copy(position, data, count)) {
      done = count;
      return 0;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    while (done < count) {
      const ssize_t got = ::pread(handle, bytes + done, count - done, position + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return 0;
  }

  int write(int handle, std::int64_t position, const void* data, std::size_t count,
            std::size_t& done) override {
    views_.erase(handle);
    done = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (done < count) {
      const ssize_t put = ::pwrite(handle, bytes + done, count - done, position + static_cast<off_t>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      if (put == 0) break;
      done += static_cast<std::size_t>(put);
    }
    return 0;
  }

  int truncate(int handle, std::int64_t length) override {
    views_.erase(handle);
    return ::ftruncate(handle, length) == 0 ? 0 : errno;
  }

  int size(int handle, std::int64_t& length) override {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return errno;
    length = status.st_size;
    return 0;
  }

  int findData(int handle, std::int64_t from, std::int64_t& start, std::int64_t& end) override {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return errno;
    start = from;
    end = status.st_size;
    if (from >= end) {
      start = end;
      return 0;
    }
    const off_t data = ::lseek(handle, from, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) start = end;  // nothing but a hole up to the end
      return errno == ENXIO || errno == EINVAL || errno == EOPNOTSUPP ? 0 : errno;
    }
    const off_t hole = ::lseek(handle, data, SEEK_HOLE);
    if (hole < 0) return errno;
    start = data;
    end = hole;
    return 0;
  }

  int close(int handle) override {
    views_.erase(handle);
    return ::close(handle) == 0 ? 0 : errno;
  }

  int erase(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

private:
  // Read views of the files opened for reading; dropped at our first change to a file.
  std::map<int, std::unique_ptr<MappedReader>> views_;
};

}  // namespace

FileSystem& systemFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace sembrik
