// Preloaded into the program under test: a stretch of one file cannot be read, as on a failing
// disk. A positioned read that touches it fails with EIO; a mapping of it is made, but its pages
// there lie behind the file's end, so that touching them raises a real SIGBUS.
//
//   SEMBRIK_UNREADABLE=NAME:FROM:TO    the bytes [FROM, TO) of the file NAME (its last path part)
//   SEMBRIK_UNREADABLE_BY=mapping      only the mapping fails; plain reads still work

#include <dlfcn.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Stretch {
  char name[256] = {};
  long long from = 0;
  long long to = 0;
  bool readsFail = true;
};

const Stretch& unreadable() {
  static const Stretch stretch = [] {
    Stretch s;
    if (const char* text = std::getenv("SEMBRIK_UNREADABLE")) {
      std::sscanf(text, "%255[^:]:%lld:%lld", s.name, &s.from, &s.to);
    }
    const char* by = std::getenv("SEMBRIK_UNREADABLE_BY");
    s.readsFail = by == nullptr || std::strcmp(by, "mapping") != 0;
    return s;
  }();
  return stretch;
}

bool isTheFile(int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* name = std::strrchr(path, '/');
  return name != nullptr && std::strcmp(name + 1, unreadable().name) == 0;
}

bool touches(int fd, long long position, long long count) {
  const Stretch& s = unreadable();
  return s.to > s.from && position < s.to && position + count > s.from && isTheFile(fd);
}

using ReadAt = ssize_t (*)(int, void*, size_t, off_t);

// Straight to the system: the C library's own allocations map memory too, before dlsym could answer.
void* systemMap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

ssize_t readAt(const char* name, int fd, void* data, size_t count, off_t position) {
  const auto next = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, name));
  if (unreadable().readsFail && touches(fd, position, static_cast<long long>(count))) {
    errno = EIO;
    return -1;
  }
  return next(fd, data, count, position);
}

void* map(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  void* mapped = systemMap(address, length, protection, flags, fd, offset);
  if (mapped == MAP_FAILED || fd < 0 || !touches(fd, offset, static_cast<long long>(length))) return mapped;
  const long long page = sysconf(_SC_PAGESIZE);
  const long long from = std::max<long long>(unreadable().from, offset) / page * page;
  const long long to = std::min<long long>(unreadable().to, offset + static_cast<long long>(length));
  const long long pagesLength = (to - from + page - 1) / page * page;
  constexpr long long kFarBehindTheEnd = 1LL << 40;
  char* pages = static_cast<char*>(mapped) + (from - offset);
  if (systemMap(pages, static_cast<size_t>(pagesLength), protection, flags | MAP_FIXED, fd, from + kFarBehindTheEnd) ==
      MAP_FAILED) {
    munmap(mapped, length);
    return MAP_FAILED;
  }
  return mapped;
}

}  // namespace

extern "C" ssize_t pread(int fd, void* data, size_t count, off_t position) {
  return readAt("pread", fd, data, count, position);
}

extern "C" ssize_t pread64(int fd, void* data, size_t count, off_t position) {
  return readAt("pread64", fd, data, count, position);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return map(address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return map(address, length, protection, flags, fd, offset);
}
