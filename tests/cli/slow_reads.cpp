// Preloaded into the program under test: every positioned read waits a few milliseconds, as on
// slow media, so that a rebuild of a few hundred chunks lasts longer than a second however fast
// the machine.

#include <dlfcn.h>
#include <sys/types.h>
#include <time.h>

namespace {

using ReadAt = ssize_t (*)(int, void*, size_t, off_t);

void waitForTheMedium() {
  timespec pause{0, 4000000};
  nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* data, size_t count, off_t position) {
  static const auto next = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, "pread"));
  waitForTheMedium();
  return next(fd, data, count, position);
}

extern "C" ssize_t pread64(int fd, void* data, size_t count, off_t position) {
  static const auto next = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, "pread64"));
  waitForTheMedium();
  return next(fd, data, count, position);
}
