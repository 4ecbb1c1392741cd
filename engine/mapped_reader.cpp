#include "engine/mapped_reader.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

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

MappedReader::MappedReader(int fd, std::int64_t length) {
  if (length <= 0) return;
  void* view = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return;
  installBusHandler();
  base_ = static_cast<const std::uint8_t*>(view);
  length_ = static_cast<std::size_t>(length);
}

MappedReader::~MappedReader() {
  if (base_ != nullptr) munmap(const_cast<std::uint8_t*>(base_), length_);
}

bool MappedReader::covers(std::int64_t position, std::size_t count) const {
  return base_ != nullptr && position >= 0 && static_cast<std::uint64_t>(position) <= length_ &&
         count <= length_ - static_cast<std::size_t>(position);
}

bool MappedReader::copy(std::int64_t position, void* data, std::size_t count) const {
  return guardedCopy(data, base_ + position, count);
}

}  // namespace sembrik
