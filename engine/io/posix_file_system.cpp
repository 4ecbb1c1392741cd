#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/io/file_lease.h"
#include "engine/io/file_system.h"
#include "engine/io/process_files.h"

namespace sembrik {
namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISFIFO(mode)) return FileKind::NamedPipe;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  return FileKind::Other;
}

// Checks the open descriptor and clears O_NONBLOCK, which a network file system may heed.
int keepOnlyRegularFile(int fd, struct stat& status, FileKind& kind) {
  if (::fstat(fd, &status) != 0) return errno;
  kind = kindOf(status.st_mode);
  if (kind != FileKind::Regular) return kNotRegularFile;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// How many of a mapping's pages of pageSize are in memory, asked page by page without touching one.
std::size_t pagesInMemory(const std::uint8_t* address, std::size_t length, std::size_t pageSize) {
  unsigned char pages[256];
  std::size_t resident = 0;
  for (std::size_t done = 0; done < length;) {
    const std::size_t part = std::min(length - done, sizeof pages * pageSize);
    if (::mincore(const_cast<std::uint8_t*>(address + done), part, pages) != 0) return 0;
    const std::size_t count = (part + pageSize - 1) / pageSize;
    resident += static_cast<std::size_t>(std::count_if(pages, pages + count, [](unsigned char page) { return (page & 1) != 0; }));
    done += part;
  }
  return resident;
}

// The kernel's count of a file's cached pages (Linux 6.5 on), which takes a fraction of the time
// mincore does on a window not yet faulted in: it counts large folios whole rather than looking
// up each page. Declared here, as its number and layout are fixed, since older headers lack it.
constexpr long kCachestatCall = 451;
struct CachestatRange {
  std::uint64_t offset;
  std::uint64_t length;
};
struct Cachestat {
  std::uint64_t cached;
  std::uint64_t dirty;
  std::uint64_t writeback;
  std::uint64_t evicted;
  std::uint64_t recentlyEvicted;
};

// How many pages of [position, position + length) of the file are cached; nullopt where the
// kernel cannot tell this way.
std::optional<std::size_t> pagesCached(int handle, std::int64_t position, std::size_t length) {
  static std::atomic<bool> unsupported = false;
  if (unsupported.load(std::memory_order_relaxed)) return std::nullopt;
  const CachestatRange range{static_cast<std::uint64_t>(position), length};
  Cachestat counts{};
  if (::syscall(kCachestatCall, handle, &range, &counts, 0) != 0) {
    if (errno == ENOSYS) unsupported.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  return static_cast<std::size_t>(counts.cached);
}

// A window counts as in memory with at most one page in this many out of it.
constexpr std::size_t kMissingPageRatio = 32;

// SEMBRIK_READ_WAY=blocks or =mapped pins the way of reading, to time or test one alone.
ReadWay wayFromEnvironment() {
  const char* pinned = std::getenv("SEMBRIK_READ_WAY");
  const std::string_view way = pinned != nullptr ? pinned : "";
  if (way == "blocks") return ReadWay::Blocks;
  if (way == "mapped") return ReadWay::Mapped;
  return ReadWay::Fastest;
}

// Repeats a positioned read or write until it has moved count bytes, the file ends or it fails;
// a signal that interrupts it is no failure.
template <typename Transfer, typename Byte>
int transferAll(Transfer transfer, int handle, std::int64_t position, Byte* bytes, std::size_t count,
                std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t moved = transfer(handle, bytes + done, count - done, position + static_cast<off_t>(done));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return errno;
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return 0;
}

class PosixFileSystem final : public FileSystem {
public:
  int openExisting(const std::string& path, Access access, int& handle, FileKind& kind) override {
    // Looked at first so that a pipe or a device is never opened at all: opening one can
    // release a process waiting at its other end, or rewind a tape.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      kind = kindOf(status.st_mode);
      return kNotRegularFile;
    }
    // Without blocking, should the path have become a named pipe or a device meanwhile: the open
    // returns at once, and the descriptor's own status decides, which no later change can dodge.
    const int mode = access == Access::ReadOnly ? O_RDONLY : O_RDWR;
    const int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (const int error = keepOnlyRegularFile(fd, status, kind)) {
      ::close(fd);
      return error;
    }
    handle = fd;
    return 0;
  }

  int create(const std::string& path, int& handle) override {
    // A pipe or device already under that name is refused as openExisting refuses it.
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return errno;
    struct stat status {};
    FileKind kind = FileKind::Regular;
    if (const int error = keepOnlyRegularFile(fd, status, kind)) {
      ::close(fd);
      return error;
    }
    handle = fd;
    return 0;
  }

  // Reads and writes carry their own position, so a seek has nothing to ask of the system.
  int seek(int, std::int64_t position) override { return position < 0 ? EINVAL : 0; }

  int read(int handle, std::int64_t position, void* data, std::size_t count,
           std::size_t& done) override {
    return transferAll(::pread, handle, position, static_cast<unsigned char*>(data), count, done);
  }

  int write(int handle, std::int64_t position, const void* data, std::size_t count,
            std::size_t& done) override {
    return transferAll(::pwrite, handle, position, static_cast<const unsigned char*>(data), count, done);
  }

  int truncate(int handle, std::int64_t length) override {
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
    return ::close(handle) == 0 ? 0 : errno;
  }

  int erase(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int checkWritable(const std::string& path) override {
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
  }

  OtherWriter findOtherWriter(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    // The kernel's answer sees every process; the process table gives a name where it may.
    std::optional<bool> kernelSees;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat opened {};
      if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) kernelSees = KernelSeesWriter(fd);
      ::close(fd);
    }
    if (kernelSees == false) return {};
    OtherWriter writer = FindWriterAmongProcesses(status.st_dev, status.st_ino);
    // The kernel counts this process's own descriptors too.
    if (kernelSees == true && !writer.found) writer.found = !ThisProcessWrites(status.st_dev, status.st_ino);
    return writer;
  }

  int holdOthersOff(int handle) override { return TakeWriteLease(handle); }

  bool writerWaiting(int handle) override { return WriteLeaseBroken(handle); }

  ReadWay readWay() override {
    static const ReadWay way = wayFromEnvironment();
    return way;
  }

  int map(int handle, std::int64_t position, std::size_t length, const std::uint8_t*& address,
          bool& inMemory) override {
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, position);
    if (mapped == MAP_FAILED) return errno;
    address = static_cast<const std::uint8_t*>(mapped);
    // A few pages the system let go of since the file was last read are faulted back in, with
    // its read-around; a window mostly not in memory is read by blocks.
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (length + pageSize - 1) / pageSize;
    const std::optional<std::size_t> cached = pagesCached(handle, position, length);
    const std::size_t resident = cached ? *cached : pagesInMemory(address, length, pageSize);
    inMemory = pages - std::min(pages, resident) <= pages / kMissingPageRatio;
    return 0;
  }

  void unmap(const std::uint8_t* address, std::size_t length) override {
    ::munmap(const_cast<std::uint8_t*>(address), length);
  }

  // The copy is made aside and moved in whole, so that the mapping never shows half of it.
  int overlay(const std::uint8_t* at, const void* bytes, std::size_t count) override {
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (reinterpret_cast<std::uintptr_t>(at) % pageSize != 0 || count % pageSize != 0) return EINVAL;
    void* copy = ::mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return errno;
    std::memcpy(copy, bytes, count);
    if (::mprotect(copy, count, PROT_READ) != 0 ||
        ::mremap(copy, count, count, MREMAP_MAYMOVE | MREMAP_FIXED, const_cast<std::uint8_t*>(at)) == MAP_FAILED) {
      const int error = errno;
      ::munmap(copy, count);
      return error;
    }
    return 0;
  }
};

}  // namespace

FileSystem& systemFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace sembrik
