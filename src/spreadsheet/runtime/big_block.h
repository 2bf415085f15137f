// Memory for the engine's large blocks: cell bytes, rows, texts. Where a block is big and the store
// has shown that it grows, it is taken from the system in huge pages when the system offers them:
// fresh memory is otherwise filled one 4 KB page fault at a time, and on virtual machines those
// faults cost more than reading the file.
#pragma once

#include <cstddef>
#include <memory>

namespace tw::sheet {

struct BigBlockFree {
  size_t mapped = 0;  // bytes mapped from the system; 0: from operator new or calloc
  bool calloced = false;
  void operator()(void* p) const noexcept;
};

template <class T>
using BigBlock = std::unique_ptr<T[], BigBlockFree>;

// `bytes` of uninitialised memory; in huge pages when `huge` and the size makes it worth it.
// Throws std::bad_alloc.
BigBlock<std::byte> allocateBigBlock(size_t bytes, bool huge);

// `bytes` of memory that reads as zeros. Fresh memory is taken from the system page by page as it is
// first touched, so a block that is mostly never written costs little; memory the allocator gives back
// from earlier blocks is cleared instead, which costs less than touching fresh pages. In huge pages
// when `huge`, as above.
BigBlock<std::byte> allocateZeroedBigBlock(size_t bytes, bool huge);

// The same, typed, for trivial types: the elements are not constructed.
template <class T>
BigBlock<T> allocateBigBlockOf(size_t count, bool huge) {
  BigBlock<std::byte> raw = allocateBigBlock(count * sizeof(T), huge);
  BigBlockFree free = raw.get_deleter();
  return BigBlock<T>(reinterpret_cast<T*>(raw.release()), free);
}

}  // namespace tw::sheet
