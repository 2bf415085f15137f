#include "spreadsheet/runtime/big_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tw::sheet {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

// Huge blocks given back, kept for the next workbook: a stack of files is read one after another,
// each into blocks of the same sizes, and reusing them spares the kernel clearing fresh pages.
class Spare {
 public:
  void* take(size_t size) {
    std::lock_guard lock(mutex_);
    for (size_t i = blocks_.size(); i-- > 0;) {
      if (blocks_[i].second != size) continue;
      void* p = blocks_[i].first;
      held_ -= size;
      blocks_.erase(blocks_.begin() + long(i));
      return p;
    }
    return nullptr;
  }
  bool keep(void* p, size_t size) noexcept {
    std::lock_guard lock(mutex_);
    if (held_ + size > limit_) return false;
    try {
      blocks_.emplace_back(p, size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    held_ += size;
    return true;
  }
  void keepAll() noexcept {
    std::lock_guard lock(mutex_);
    limit_ = SIZE_MAX;
  }
  void release() noexcept {
    std::lock_guard lock(mutex_);
    for (const auto& [p, size] : blocks_) ::munmap(p, size);
    blocks_.clear();
    held_ = 0;
  }
  Spare() { blocks_.reserve(limit_ / kHugePage); }

 private:
  size_t limit_ = size_t(32) << 20;
  std::mutex mutex_;
  std::vector<std::pair<void*, size_t>> blocks_;
  size_t held_ = 0;
};

Spare& spare() {
  static Spare* s = new Spare;  // never destroyed: blocks may be freed during exit
  return *s;
}

}  // namespace

void BigBlockFree::operator()(void* p) const noexcept {
  if (!p) return;
  if (mapped) {
    if (!spare().keep(p, mapped)) ::munmap(p, mapped);
  } else {
    ::operator delete(p);
  }
}

void releaseSpareBlocks() { spare().release(); }

void keepAllSpareBlocks() { spare().keepAll(); }

BigBlock<std::byte> allocateBigBlock(size_t bytes, bool huge) {
  if (!huge || bytes < kHugePage / 2) return BigBlock<std::byte>(static_cast<std::byte*>(::operator new(bytes)));
  // Aligned to a huge page, so that the kernel can back all of it with huge pages.
  const size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  if (void* p = spare().take(size)) return BigBlock<std::byte>(static_cast<std::byte*>(p), BigBlockFree{size});
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  if (const size_t tail = start + size + kHugePage - (aligned + size)) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* p = reinterpret_cast<std::byte*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint: without it the block is ordinary memory
#endif
  return BigBlock<std::byte>(p, BigBlockFree{size});
}

}  // namespace tw::sheet
