#include "engine/io/mapped_reader.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sembrik {
namespace {

// Set only while a copy from a mapping runs on this thread; the SIGBUS handler jumps back to it.
thread_local sigjmp_buf* volatile activeCopy = nullptr;
struct sigaction previousBusAction;

void onBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* copy = activeCopy) siglongjmp(*copy, 1);
  // Not ours: hand it on as if we had never been installed.
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_IGN && previousBusAction.sa_handler != SIG_DFL) {
    previousBusAction.sa_handler(signal);
  } else {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

void installBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // NODEFER: the jump skips the handler's return, which would otherwise unblock the signal.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
  });
}

// Kept free of objects with destructors, so the jump out of the handler skips nothing.
bool guardedCopy(void* data, const void* source, std::size_t count) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    activeCopy = nullptr;
    return false;
  }
  activeCopy = &jump;
  std::memcpy(data, source, count);
  activeCopy = nullptr;
  return true;
}

}  // namespace

MappedReader::MappedReader(int fd, std::int64_t fileLength) : fd_(fd), fileLength_(fileLength) {}

MappedReader::~MappedReader() { unmap(); }

void MappedReader::unmap() {
  if (window_ != nullptr) munmap(const_cast<std::uint8_t*>(window_), windowLength_);
  window_ = nullptr;
  windowLength_ = 0;
}

bool MappedReader::slideTo(std::int64_t position, std::size_t count) {
  unmap();
  static const std::int64_t pageSize = sysconf(_SC_PAGESIZE);
  const std::int64_t start = position / pageSize * pageSize;
  const std::int64_t wanted = std::max<std::int64_t>(kWindowSize, position - start + static_cast<std::int64_t>(count));
  const auto length = static_cast<std::size_t>(std::min(wanted, fileLength_ - start));
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, start);
  if (view == MAP_FAILED) return false;
  madvise(view, length, MADV_SEQUENTIAL);
  installBusHandler();
  window_ = static_cast<const std::uint8_t*>(view);
  windowStart_ = start;
  windowLength_ = length;
  return true;
}

bool MappedReader::copy(std::int64_t position, void* data, std::size_t count) {
  if (position < 0 || position > fileLength_ || static_cast<std::int64_t>(count) > fileLength_ - position) return false;
  const bool inWindow = window_ != nullptr && position >= windowStart_ &&
                        position + static_cast<std::int64_t>(count) <= windowStart_ + static_cast<std::int64_t>(windowLength_);
  if (!inWindow && !slideTo(position, count)) return false;
  if (guardedCopy(data, window_ + (position - windowStart_), count)) return true;
  unmap();
  fileLength_ = 0;  // shortened under us: from now on read what is really there
  return false;
}

}  // namespace sembrik
