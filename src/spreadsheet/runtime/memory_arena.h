// Memory for the stores of a reader, handed out piece by piece from large blocks. A store gives the
// unused end of its last piece back when it is complete, and the next store read into the same arena
// begins there. Files read one after another then lie in memory without gaps: what matters once
// another workbook takes their bytes over instead of copying them, since a gap in a huge page costs
// as much as its use.
#pragma once

#include <cstddef>
#include <memory>

namespace tw::sheet {

class MemoryArena {
 public:
  // At least `need` bytes, `want` where the current block has them. The piece shares ownership of its
  // block: the block goes when its last piece goes. Throws std::bad_alloc.
  template <class T>
  std::shared_ptr<T[]> take(size_t need, size_t want, size_t& got) {
    std::shared_ptr<std::byte[]> piece = takeBytes(need, want, got);
    T* p = reinterpret_cast<T*>(piece.get());
    return std::shared_ptr<T[]>(std::move(piece), p);
  }
  // Bytes [from, end) at the end of the newest piece are not used after all: the next piece begins at
  // `from`. Whether they were taken back; any other piece keeps its bytes.
  bool giveBack(const void* from, const void* end) noexcept;
  // Takes the next piece from a new block.
  void letGo() noexcept;

 private:
  std::shared_ptr<std::byte[]> takeBytes(size_t need, size_t want, size_t& got);
  std::shared_ptr<std::byte[]> block_;  // the current block
  std::byte* next_ = nullptr;           // its free bytes
  std::byte* end_ = nullptr;
};

}  // namespace tw::sheet
