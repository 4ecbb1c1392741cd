#include "engine/io/file_lease.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>

namespace sembrik {
namespace {

// The kernel announces a broken lease with SIGIO, whose default action ends the process. The
// file layer asks for breaks itself (WriteLeaseBroken), so the signal is ignored, unless the
// program has a handler of its own for it.
void ignoreLeaseBreakSignal() {
  struct sigaction current {};
  if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, nullptr);
  }
}

}  // namespace

std::optional<bool> KernelSeesWriter(int readOnlyHandle) {
  ignoreLeaseBreakSignal();
  // A read lease is refused exactly while the file is open for writing somewhere.
  if (::fcntl(readOnlyHandle, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(readOnlyHandle, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  return std::nullopt;
}

int TakeWriteLease(int handle) {
  ignoreLeaseBreakSignal();
  return ::fcntl(handle, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
}

bool WriteLeaseBroken(int handle) {
  // While broken for a reader the lease is being lowered to a read lease; for a writer, or once
  // gone, to none.
  return ::fcntl(handle, F_GETLEASE) == F_UNLCK;
}

}  // namespace sembrik
