#include "spreadsheet/io/guarded_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace tw::sheet {
namespace {

// The guarded mappings, read by the signal handler: only lock-free atomics there.
struct Slot {
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> taken{false}, damaged{false};
};
constexpr int kSlots = 32;
Slot slots[kSlots];
uintptr_t pageSize = 4096;
struct sigaction before;  // the handler this one stands in front of

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& s : slots) {
    const uintptr_t begin = s.begin.load(std::memory_order_acquire);
    if (!begin || at < begin || at >= s.end.load(std::memory_order_acquire)) continue;
    // A page of zeros in place of the one the file no longer has; the read then goes on.
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      s.damaged.store(true, std::memory_order_relaxed);
      return;
    }
    break;
  }
  // Not ours (or no page to be had): as it would have gone without this handler.
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    ::sigaction(SIGBUS, &before, nullptr);  // the read is tried again and ends the process as before
  }
}

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &before);
  });
}

}  // namespace

GuardedMapping::GuardedMapping(int fd, size_t size) : size_(size) {
  installHandler();
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) throw std::system_error(errno, std::generic_category());
  ::madvise(p, size, MADV_SEQUENTIAL);
  data_ = static_cast<const char*>(p);
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (!slots[i].taken.compare_exchange_strong(free, true)) continue;
    slots[i].damaged.store(false);
    slots[i].end.store(reinterpret_cast<uintptr_t>(p) + size, std::memory_order_release);
    slots[i].begin.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
    slot_ = i;
    break;
  }
}

GuardedMapping::~GuardedMapping() {
  if (slot_ >= 0) {
    slots[slot_].begin.store(0, std::memory_order_release);
    slots[slot_].end.store(0, std::memory_order_release);
    slots[slot_].taken.store(false, std::memory_order_release);
  }
  ::munmap(const_cast<char*>(data_), size_);
}

bool GuardedMapping::damaged() const { return slot_ >= 0 && slots[slot_].damaged.load(); }

}  // namespace tw::sheet
