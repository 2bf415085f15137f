/*
 * Keeps arenas and byte buffers between uses, and one fixed time, all behind a single mutex. A
 * loan's deleter puts its arena back on the list, so the runtime must outlive its loans.
 */
#include "spreadsheet/runtime/runtime.h"

namespace tw::sheet {

namespace {
constexpr size_t kKeptBuffers = 2;
}

Runtime::~Runtime() = default;

void ArenaReturn::operator()(MemoryArena* arena) const noexcept {
  // Owned before anything can fail, so a push_back that throws still frees the arena.
  std::unique_ptr<MemoryArena> owned(arena);
  std::lock_guard lock(runtime->mutex_);
  try {
    runtime->arenas_.push_back(std::move(owned));
  } catch (...) {
    // Not kept: the arena goes, and its block with the last piece taken from it.
  }
}

ArenaLoan Runtime::borrowArena() {
  {
    std::lock_guard lock(mutex_);
    if (!arenas_.empty()) {
      MemoryArena* a = arenas_.back().release();
      arenas_.pop_back();
      return ArenaLoan(a, ArenaReturn{this});
    }
  }
  return ArenaLoan(new MemoryArena, ArenaReturn{this});
}

std::unique_ptr<char[]> Runtime::takeBuffer(size_t size) {
  {
    std::lock_guard lock(mutex_);
    // Searches from the newest, and only an equal size matches: a kept buffer of 64 bytes does not
    // serve a request for 32.
    for (size_t i = buffers_.size(); i-- > 0;) {
      if (buffers_[i].second != size) continue;
      std::unique_ptr<char[]> b = std::move(buffers_[i].first);
      buffers_.erase(buffers_.begin() + long(i));
      return b;
    }
  }
  return std::make_unique_for_overwrite<char[]>(size);
}

void Runtime::giveBuffer(std::unique_ptr<char[]> buffer, size_t size) noexcept {
  std::lock_guard lock(mutex_);
  // With two kept already, the incoming buffer is freed and the older ones stay.
  if (buffers_.size() >= kKeptBuffers) return;
  try {
    buffers_.emplace_back(std::move(buffer), size);
  } catch (...) {
    // Not kept: it goes.
  }
}

}  // namespace tw::sheet

namespace tw::sheet {

std::time_t Runtime::moment() {
  std::lock_guard lock(mutex_);
  if (!momentTaken_) {
    moment_ = std::time(nullptr);
    momentTaken_ = true;
  }
  return moment_;
}

}  // namespace tw::sheet
