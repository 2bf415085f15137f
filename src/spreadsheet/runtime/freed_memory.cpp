#include "spreadsheet/runtime/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ where that is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "spreadsheet/runtime/big_block.h"
#include "spreadsheet/runtime/memory_arena.h"

namespace tw::sheet {

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Blocks up to the largest the library allows come from its heaps rather than from the system, and
  // freed memory stays there until released.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Files are read on several threads at once, and each thread's heap would keep what it freed for
  // itself alone: two heaps shared by all let one thread take again what another gave back.
  mallopt(M_ARENA_MAX, 2);
#endif
  keepAllSpareBlocks();
}

void releaseFreedMemory() {
  releaseArenas();  // first: their blocks go to the spare ones, which go next
  releaseSpareBlocks();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tw::sheet
