// What reading keeps from one file to the next: a stack of files of about one size reuses memory
// already faulted in (on virtual machines, a fresh page's first touch costs more than reading the
// file), and files read one after another lie in memory without gaps. One per application, or per
// run; what it keeps goes with it. Its calls may come from several threads at once.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "spreadsheet/runtime/memory_arena.h"

namespace tw::sheet {

class Runtime;

struct ArenaReturn {
  Runtime* runtime = nullptr;
  void operator()(MemoryArena* arena) const noexcept;
};
using ArenaLoan = std::unique_ptr<MemoryArena, ArenaReturn>;

class Runtime {
 public:
  Runtime() = default;
  ~Runtime();  // every loan is back by then
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // An arena used by no one else until it is returned, with the rest of the block the last reader
  // left in it. Throws std::bad_alloc.
  ArenaLoan borrowArena();

  // `size` bytes, uninitialised: a buffer given back, where one of that size is kept. Throws
  // std::bad_alloc.
  std::unique_ptr<char[]> takeBuffer(size_t size);
  // Keeps `buffer`, of `size` bytes, for the next taker; two at most.
  void giveBuffer(std::unique_ptr<char[]> buffer, size_t size) noexcept;

  // The moment that TODAY and NOW give in every workbook read through this runtime: the first call's.
  std::time_t moment();

 private:
  friend struct ArenaReturn;
  std::mutex mutex_;
  std::vector<std::unique_ptr<MemoryArena>> arenas_;  // between loans
  std::vector<std::pair<std::unique_ptr<char[]>, size_t>> buffers_;
  std::time_t moment_ = 0;
  bool momentTaken_ = false;
};

}  // namespace tw::sheet
