#include "spreadsheet/runtime/memory_arena.h"

#include <algorithm>

#include "spreadsheet/runtime/big_block.h"

namespace tw::sheet {
namespace {

constexpr size_t kBlock = size_t(2) << 20;  // one huge page

std::shared_ptr<std::byte[]> share(BigBlock<std::byte> block) {
  BigBlockFree free = block.get_deleter();
  std::byte* p = block.get();
  std::shared_ptr<std::byte[]> owner(p, free);  // owns p from here, even when this throws
  block.release();
  return owner;
}

}  // namespace

std::shared_ptr<std::byte[]> MemoryArena::takeBytes(size_t need, size_t want, size_t& got) {
  if (need > kBlock / 2) {
    // Half a block or more: a block of its own, which leaves the current one as it is.
    got = need;
    return share(allocateBigBlock(need, true));
  }
  if (size_t(end_ - next_) < need) {
    block_ = share(allocateBigBlock(kBlock, true));
    next_ = block_.get();
    end_ = next_ + kBlock;
  }
  got = std::min(std::max(need, want), size_t(end_ - next_));
  std::byte* p = next_;
  next_ += got;
  return std::shared_ptr<std::byte[]>(block_, p);
}

bool MemoryArena::giveBack(const void* from, const void* end) noexcept {
  if (!block_ || end != next_ || from > end || from < block_.get()) return false;
  next_ = static_cast<std::byte*>(const_cast<void*>(from));
  return true;
}

void MemoryArena::letGo() noexcept {
  block_.reset();
  next_ = end_ = nullptr;
}

}  // namespace tw::sheet
