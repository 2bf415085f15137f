#include "spreadsheet/runtime/big_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tw::sheet {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

void BigBlockFree::operator()(void* p) const noexcept {
  if (!p) return;
  if (mapped) {
    ::munmap(p, mapped);
  } else if (calloced) {
    std::free(p);
  } else {
    ::operator delete(p);
  }
}

BigBlock<std::byte> allocateZeroedBigBlock(size_t bytes, bool huge) {
  if (huge && bytes >= kHugePage / 2) return allocateBigBlock(bytes, true);  // mapped: zeros too
  // calloc knows whether its memory is fresh from the system, and clears only what is not.
  void* p = std::calloc(1, bytes);
  if (!p) throw std::bad_alloc();
  return BigBlock<std::byte>(static_cast<std::byte*>(p), BigBlockFree{0, true});
}

BigBlock<std::byte> allocateBigBlock(size_t bytes, bool huge) {
  if (!huge || bytes < kHugePage / 2) return BigBlock<std::byte>(static_cast<std::byte*>(::operator new(bytes)));
  // Aligned to a huge page, so that the kernel can back all of it with huge pages.
  const size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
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
