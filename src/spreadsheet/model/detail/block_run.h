// The memory behind a string pool or a row store: items handed out from the end of the newest of a
// run of blocks, so that a text or a row costs no allocation of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "spreadsheet/runtime/big_block.h"
#include "spreadsheet/runtime/memory_arena.h"

namespace tw::sheet::detail {

template <class T>
struct BlockRun {
  // Blocks grow with the store, so that a small workbook holds little; a store told to expect much
  // takes the largest from the start.
  static constexpr size_t kFirstBlock = size_t(64) << 10, kLastBlock = size_t(2) << 20;

  // Shared, so that another store that took items over keeps them after this one lets them go.
  std::vector<std::shared_ptr<T[]>> blocks;
  T* free = nullptr;  // the unused end of the newest block
  T* end = nullptr;
  size_t lastSize = 0;  // what the newest block was planned to hold
  bool large = false;
  MemoryArena* arena = nullptr;  // where blocks come from while set

  BlockRun() = default;
  BlockRun(BlockRun&& other) noexcept { *this = std::move(other); }
  // The source is left as a new run: a store moved from may still be used.
  BlockRun& operator=(BlockRun&& other) noexcept {
    blocks = std::move(other.blocks);
    other.blocks.clear();
    free = std::exchange(other.free, nullptr);
    end = std::exchange(other.end, nullptr);
    lastSize = std::exchange(other.lastSize, 0);
    large = std::exchange(other.large, false);
    arena = std::exchange(other.arena, nullptr);
    return *this;
  }

  size_t left() const { return size_t(end - free); }

  // Starts a new block with room for at least `need` items; returns how many it holds.
  size_t add(size_t need) {
    lastSize = large ? kLastBlock : lastSize ? std::min(lastSize * 2, kLastBlock) : kFirstBlock;
    size_t size = std::max(lastSize, need);
    if (arena) {
      blocks.push_back(arena->take<T>(need, size, size));
    } else {
      blocks.push_back(allocateBigBlockOf<T>(size, size >= kLastBlock));
    }
    free = blocks.back().get();
    end = free + size;
    return size;
  }

  // Gives the unused end back to the arena and draws from it no more; returns how many items went.
  size_t finishDrawing() noexcept {
    if (!arena) return 0;
    const size_t unused = left();
    const bool given = arena->giveBack(free, end);
    arena = nullptr;
    if (!given) return 0;
    end = free;
    return unused;
  }
};

}  // namespace tw::sheet::detail
