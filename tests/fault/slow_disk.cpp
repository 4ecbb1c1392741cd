// Preloaded into the program under test: every write waits a little before it is made, as on a
// slow disk, so that a kill can land while a rebuild changes the file however busy the machine.

#include <dlfcn.h>
#include <sys/types.h>
#include <time.h>

namespace {

using WriteAt = ssize_t (*)(int, const void*, size_t, off_t);

void waitForTheDisk() {
  timespec pause{0, 200000};
  nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t position) {
  static const auto next = reinterpret_cast<WriteAt>(dlsym(RTLD_NEXT, "pwrite"));
  waitForTheDisk();
  return next(fd, data, count, position);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off_t position) {
  static const auto next = reinterpret_cast<WriteAt>(dlsym(RTLD_NEXT, "pwrite64"));
  waitForTheDisk();
  return next(fd, data, count, position);
}
