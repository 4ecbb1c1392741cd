#include "engine/io/mapped_copy.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <atomic>

namespace sembrik {
namespace {

// Where a copy on this thread goes on when its page cannot be read; null outside a copy.
thread_local std::atomic<sigjmp_buf*> copyEscape{nullptr};
struct sigaction previousAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* escape = copyEscape.load(std::memory_order_relaxed)) {
    copyEscape.store(nullptr, std::memory_order_relaxed);
    siglongjmp(*escape, 1);
  }
  // A fault outside a copy is not ours: it goes where it went before.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
    previousAction.sa_sigaction(signal, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
  } else {
    // The faulting access runs again on return and ends the process as it would have.
    std::signal(SIGBUS, SIG_DFL);
  }
}

bool catchBusErrors() {
  static const bool caught = [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // Not blocked while handled, so that leaving the handler by a jump needs no saved mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousAction) == 0;
  }();
  return caught;
}

}  // namespace

bool copyFromMapping(void* to, const std::uint8_t* from, std::size_t count) noexcept {
  if (!catchBusErrors()) return false;
  sigjmp_buf escape;
  if (sigsetjmp(escape, 0) != 0) return false;
  copyEscape.store(&escape, std::memory_order_relaxed);
  // Keeps the compiler from moving the copy out of the guarded stretch.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copyEscape.store(nullptr, std::memory_order_relaxed);
  return true;
}

}  // namespace sembrik
