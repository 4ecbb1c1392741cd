#include "engine/io/mapping_faults.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>

namespace sembrik {
namespace {

// The mappings this thread watches. The handler runs on the thread that faulted, which was then
// touching a mapped page, never changing this list.
thread_local WatchedMapping* watched = nullptr;
struct sigaction previousAction {};
std::uintptr_t pageSize = 4096;

bool putZeroPage(WatchedMapping& mapping, const std::uint8_t* address) {
  const auto offset = static_cast<std::size_t>(address - mapping.address) & ~(pageSize - 1);
  void* page = const_cast<std::uint8_t*>(mapping.address + offset);
  if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) return false;
  std::int64_t none = -1;
  mapping.failedAt.compare_exchange_strong(none, mapping.filePosition + static_cast<std::int64_t>(offset),
                                           std::memory_order_relaxed);
  return true;
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
  for (WatchedMapping* mapping = watched; mapping != nullptr; mapping = mapping->next) {
    if (address >= mapping->address && address < mapping->address + mapping->length) {
      if (putZeroPage(*mapping, address)) return;
      break;
    }
  }
  // A fault outside our mappings is not ours: it goes where it went before.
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
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousAction) == 0;
  }();
  return caught;
}

}  // namespace

bool watchMapping(WatchedMapping& mapping) {
  if (!catchBusErrors()) return false;
  mapping.failedAt.store(-1, std::memory_order_relaxed);
  mapping.next = watched;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  watched = &mapping;
  return true;
}

void unwatchMapping(WatchedMapping& mapping) {
  for (WatchedMapping** link = &watched; *link != nullptr; link = &(*link)->next) {
    if (*link == &mapping) {
      *link = mapping.next;
      break;
    }
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace sembrik
