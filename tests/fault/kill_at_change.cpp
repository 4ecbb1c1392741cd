// Preloaded into the program under test: it kills itself with SIGKILL right before its nth change
// of any file, a positioned write or a cut, n given by SEMBRIK_KILL_AT_CHANGE. So every moment
// between two changes can be hit, the same way on every run however busy the machine.

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

namespace {

using WriteAt = ssize_t (*)(int, const void*, size_t, off_t);
using Cut = int (*)(int, off_t);

void beforeChange() {
  static const char* const setting = getenv("SEMBRIK_KILL_AT_CHANGE");
  static const long killAt = setting != nullptr ? strtol(setting, nullptr, 10) : 0;
  static long changes = 0;
  if (++changes == killAt) raise(SIGKILL);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t position) {
  static const auto original = next<WriteAt>("pwrite");
  beforeChange();
  return original(fd, data, count, position);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off_t position) {
  static const auto original = next<WriteAt>("pwrite64");
  beforeChange();
  return original(fd, data, count, position);
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto original = next<Cut>("ftruncate");
  beforeChange();
  return original(fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) {
  static const auto original = next<Cut>("ftruncate64");
  beforeChange();
  return original(fd, length);
}
