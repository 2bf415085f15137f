#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

static_assert(std::is_trivially_destructible_v<Row>, "row blocks are freed without destroying rows");

namespace cellcode {

namespace {

uint64_t zigzag(int64_t v) {
  return (uint64_t(v) << 1) ^ uint64_t(v >> 63);
}

bool sameBits(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// n / 10^k for the decimal form, when that division gives back exactly `v`.
// A decimal's digits stay below this: a scale byte and a varint of at most 6 bytes.
constexpr int64_t kDecimalLimit = int64_t(1) << 41;
// A whole number stays below this: a zigzag varint of at most 7 bytes.
constexpr int64_t kIntegerLimit = int64_t(1) << 47;

bool scaledExactly(double v, uint8_t k, int64_t& scaled) {
  const double m = v * kPow10[k];
  if (!(m > -double(kDecimalLimit) && m < double(kDecimalLimit))) return false;
  scaled = int64_t(m < 0 ? m - 0.5 : m + 0.5);
  const double off = m - double(scaled);
  if (off > 1e-3 || off < -1e-3) return false;  // not near a whole number: no division needed
  return sameBits(double(scaled) / kPow10[k], v);
}

// Whole numbers and short decimals take fewer bytes than the double; every other value (-0.0,
// fractions with long expansions, huge values, NaN) keeps its 8 bytes. `scale` is the number of
// decimals that worked last time: a column's numbers mostly share it, which spares the search.
uint8_t* encodeNumber(uint8_t* p, double v, uint8_t& tag, uint8_t& scale) {
  if (v > -double(kIntegerLimit) && v < double(kIntegerLimit)) {
    const auto n = int64_t(v);
    if (sameBits(double(n), v)) {
      tag |= kInteger;
      return writeVarint(p, zigzag(n));
    }
    int64_t scaled = 0;
    bool found = scale > 0 && scale < std::size(kPow10) && scaledExactly(v, scale, scaled);
    for (uint8_t k = 1; !found && k < std::size(kPow10); ++k) {
      if (scaledExactly(v, k, scaled)) {
        scale = k;
        found = true;
      }
    }
    if (found) {
      tag |= kDecimal;
      *p++ = scale;
      return writeVarint(p, zigzag(scaled));
    }
  }
  tag |= kDouble;
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}

}  // namespace

uint8_t* encode(uint8_t* p, const Cell& c, uint32_t col, uint32_t prevCol, uint8_t& scale, const WrittenDecimal* written) {
  uint8_t* tagAt = p++;
  uint8_t tag = 0;
  const uint32_t next = uint16_t(prevCol + 1);
  if (col != next) {
    tag |= kHasGap;
    p = writeVarint(p, col - next);
  }
  if (c.style) {
    tag |= kHasStyle;
    p = writeVarint(p, c.style);
  }
  if (c.formula) {
    tag |= kHasFormula;
    p = writeVarint(p, c.formula);
  }
  if (c.flags) {
    tag |= kHasFlags;
    *p++ = c.flags;
  }
  switch (c.type) {
    case CellType::Empty:
      tag |= kEmpty;
      break;
    case CellType::Number:
      // A number as written goes straight to its form.
      if (written) {
        if (written->decimals == 0 && written->digits > -kIntegerLimit && written->digits < kIntegerLimit) {
          tag |= kInteger;
          p = writeVarint(p, zigzag(written->digits));
          break;
        }
        if (written->decimals > 0 && written->decimals < std::size(kPow10) && written->digits > -kDecimalLimit &&
            written->digits < kDecimalLimit) {
          tag |= kDecimal;
          *p++ = written->decimals;
          p = writeVarint(p, zigzag(written->digits));
          break;
        }
      }
      p = encodeNumber(p, c.number, tag, scale);
      break;
    case CellType::String:
      tag |= kString;
      p = writeVarint(p, c.text);
      break;
    case CellType::Boolean:
      tag |= c.boolean ? kTrue : kFalse;
      break;
    case CellType::Error:
      tag |= kError;
      *p++ = uint8_t(c.error);
      break;
  }
  *tagAt = tag;
  return p;
}

}  // namespace cellcode

namespace {
constexpr size_t kFirstChunk = size_t(64) << 10;
constexpr size_t kLastChunk = size_t(2) << 20;
// Unused bytes are reclaimed once they outweigh the used ones and are worth a copy.
constexpr size_t kCompactAfter = size_t(4) << 20;
}  // namespace

RowStore::RowStore(const RowStore& other) {
  copyFrom(other);
}

RowStore& RowStore::operator=(const RowStore& other) {
  if (this != &other) {
    RowStore copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RowStore::RowStore(RowStore&& other) noexcept {
  *this = std::move(other);
}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
  blocks_ = std::move(other.blocks_);
  chunks_ = std::move(other.chunks_);
  origins_ = std::move(other.origins_);
  size_ = std::exchange(other.size_, 0);
  tail_ = std::exchange(other.tail_, nullptr);
  tailEnd_ = std::exchange(other.tailEnd_, nullptr);
  tailRow_ = std::exchange(other.tailRow_, kNoRow);
  nextChunk_ = std::exchange(other.nextChunk_, 0);
  live_ = std::exchange(other.live_, 0);
  garbage_ = std::exchange(other.garbage_, 0);
  cells_ = std::exchange(other.cells_, 0);
  allocated_ = std::exchange(other.allocated_, 0);
  large_ = std::exchange(other.large_, false);
  arena_ = std::exchange(other.arena_, nullptr);
  other.blocks_.clear();
  other.chunks_.clear();
  other.origins_.clear();
  return *this;
}

// The copy holds the rows' bytes in one chunk, without the unused ones, and origins of its own.
void RowStore::copyFrom(const RowStore& other) {
  resize(other.size_);
  std::unordered_map<const RowOrigin*, const RowOrigin*> origins;
  for (const auto& o : other.origins_) origins[o.get()] = addOrigin(*o);
  if (other.live_ > 0) {
    chunks_.push_back(allocateBigBlockOf<uint8_t>(other.live_, true));
    tail_ = chunks_.back().get();
    tailEnd_ = tail_ + other.live_;
    allocated_ = other.live_;
  }
  for (size_t i = 0; i < size_; ++i) {
    Row& to = (*this)[i];
    to = other[i];
    if (to.origin_) to.origin_ = origins.at(to.origin_);
    if (to.bytes_) {
      std::memcpy(tail_, to.data_, to.bytes_);
      to.data_ = tail_;
      tail_ += to.bytes_;
    } else {
      to.data_ = nullptr;
    }
  }
  live_ = other.live_;
  cells_ = other.cells_;
}

void RowStore::resize(size_t n) {
  for (size_t i = n; i < size_; ++i) release((*this)[i], uint32_t(i));
  const size_t blocks = (n + kBlockRows - 1) / kBlockRows;
  while (blocks_.size() < blocks) {
    // The first block in ordinary pages, taken as rows come: many sheets fill a fraction of it.
    blocks_.push_back(allocateBigBlockOf<Row>(kBlockRows, !blocks_.empty()));
  }
  for (size_t i = size_; i < n; ++i) new (&(*this)[i]) Row();
  size_ = n;
}

std::optional<Cell> RowStore::find(uint32_t row, uint32_t col) const {
  if (row >= size_) return std::nullopt;
  const Row& r = (*this)[row];
  if (r.empty() || col > r.lastCol_) return std::nullopt;
  for (const Cell& c : r.cells()) {
    if (c.col >= col) {
      if (c.col == col) return c;
      break;
    }
  }
  return std::nullopt;
}

void RowStore::put(uint32_t row, uint32_t col, const Cell& cell) {
  if (row >= size_) resize(size_t(row) + 1);
  Row& r = (*this)[row];
  if (r.count_ != 0 && (col <= r.lastCol_ || r.origin_)) {
    // Out of column order, or stored with texts of another numbering: decode, place and encode the
    // row anew.
    std::vector<Cell> cells;
    cells.reserve(r.count_ + 1u);
    for (const Cell& c : r.cells()) cells.push_back(c);
    auto at = std::lower_bound(cells.begin(), cells.end(), col,
                               [](const Cell& c, uint32_t k) { return c.col < k; });
    if (at == cells.end() || at->col != col) at = cells.insert(at, Cell());
    *at = cell;
    at->col = uint16_t(col);
    setCells(row, cells);
    return;
  }
  if (tailRow_ != row || r.count_ == 0 || size_t(tailEnd_ - tail_) < cellcode::kMaxCellBytes)
    moveToTail(r, row);
  uint8_t* end = cellcode::encode(tail_, cell, col, r.count_ ? r.lastCol_ : cellcode::kBeforeFirst,
                                  scaleHints_[col % kScaleHints]);
  const auto n = uint32_t(end - tail_);
  tail_ = end;
  r.bytes_ += n;
  live_ += n;
  ++r.count_;
  ++cells_;
  r.lastCol_ = uint16_t(col);
}

void RowStore::setCells(uint32_t row, std::span<const Cell> cells) {
  // Out of order, gaps would not fit the room a cell is given.
  for (size_t i = 1; i < cells.size(); ++i) {
    if (cells[i].col <= cells[i - 1].col) throw Error("the cells of a row must be given in column order");
  }
  if (row >= size_) resize(size_t(row) + 1);
  std::vector<uint8_t> bytes(cells.size() * cellcode::kMaxCellBytes);
  uint8_t* p = bytes.data();
  uint32_t prev = cellcode::kBeforeFirst;
  for (const Cell& c : cells) {
    p = cellcode::encode(p, c, c.col, prev, scaleHints_[c.col % kScaleHints]);
    prev = c.col;
  }
  const auto n = size_t(p - bytes.data());
  Row& r = (*this)[row];
  release(r, row);
  if (cells.empty()) return;
  reserveTail(n);
  std::memcpy(tail_, bytes.data(), n);
  r.data_ = tail_;
  r.bytes_ = uint32_t(n);
  r.count_ = uint16_t(cells.size()) & 0x7FFF;
  r.lastCol_ = cells.back().col;
  tail_ += n;
  tailRow_ = row;
  live_ += n;
  cells_ += cells.size();
}

void RowStore::setEncoded(uint32_t row, std::span<const uint8_t> bytes, uint32_t count, uint32_t lastCol) {
  if (row >= size_) resize(size_t(row) + 1);
  Row& r = (*this)[row];
  release(r, row);
  if (count == 0) return;
  reserveTail(bytes.size());
  std::memcpy(tail_, bytes.data(), bytes.size());
  r.data_ = tail_;
  r.bytes_ = uint32_t(bytes.size());
  r.count_ = uint16_t(count) & 0x7FFF;
  r.lastCol_ = uint16_t(lastCol);
  tail_ += bytes.size();
  tailRow_ = row;
  live_ += bytes.size();
  cells_ += count;
}

// Forgets the cells of `r`; the bytes at the end of the newest chunk are taken back at once.
void RowStore::release(Row& r, uint32_t index) {
  if (r.count_ == 0) return;
  live_ -= r.bytes_;
  cells_ -= r.count_;
  if (tailRow_ == index) {
    tail_ = const_cast<uint8_t*>(r.data_);
    tailRow_ = kNoRow;
  } else {
    garbage_ += r.bytes_;
  }
  r.data_ = nullptr;
  r.bytes_ = 0;
  r.count_ = 0;
  r.lastCol_ = 0;
  r.origin_ = nullptr;
}

void RowStore::adopt(uint32_t row, const Row& from, const RowOrigin* origin) {
  if (row >= size_) resize(size_t(row) + 1);
  Row& r = (*this)[row];
  release(r, row);
  if (from.count_ == 0) return;
  r.data_ = from.data_;
  r.bytes_ = from.bytes_;
  r.count_ = from.count_;
  r.lastCol_ = from.lastCol_;
  r.origin_ = origin;
  live_ += from.bytes_;
  cells_ += from.count_;
}

const RowOrigin* RowStore::addOrigin(RowOrigin origin) {
  origins_.push_back(std::make_unique<RowOrigin>(std::move(origin)));
  return origins_.back().get();
}

void RowStore::finishDrawing() noexcept {
  if (!arena_) return;
  if (arena_->giveBack(tail_, tailEnd_)) {
    allocated_ -= size_t(tailEnd_ - tail_);
    tailEnd_ = tail_;
  }
  arena_ = nullptr;
}

void RowStore::share(const RowStore& other) {
  // Its newest row would otherwise give its bytes back to the chunk when it changes, and have them
  // written over.
  other.tailRow_ = kNoRow;
  chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
}

// Makes `r` the row at the end of the newest chunk, with room for one more cell after it.
void RowStore::moveToTail(Row& r, uint32_t index) {
  if (tailRow_ == index && size_t(tailEnd_ - tail_) >= cellcode::kMaxCellBytes) return;
  reserveTail(r.bytes_ + cellcode::kMaxCellBytes);
  if (r.bytes_) {
    if (r.data_ != tail_) std::memcpy(tail_, r.data_, r.bytes_);
    garbage_ += r.bytes_;
  }
  r.data_ = tail_;
  tail_ += r.bytes_;
  tailRow_ = index;
}

void RowStore::reserveTail(size_t need) {
  if (size_t(tailEnd_ - tail_) >= need) return;
  if (garbage_ > live_ && garbage_ >= kCompactAfter) {
    compact(need);
    return;
  }
  nextChunk_ = large_ ? kLastChunk : nextChunk_ ? std::min(nextChunk_ * 2, kLastChunk) : kFirstChunk;
  size_t size = std::max(nextChunk_, need);
  if (arena_) {
    chunks_.push_back(arena_->take<uint8_t>(need, size, size));
  } else {
    chunks_.push_back(allocateBigBlockOf<uint8_t>(size, size >= kLastChunk));
  }
  tail_ = chunks_.back().get();
  tailEnd_ = tail_ + size;
  tailRow_ = kNoRow;
  allocated_ += size;
}

// Moves every row's bytes into one fresh chunk with `need` bytes to spare, dropping the unused ones.
void RowStore::compact(size_t need) {
  const size_t size = live_ + std::max(need, kLastChunk);
  auto fresh = allocateBigBlockOf<uint8_t>(size, true);
  uint8_t* p = fresh.get();
  for (size_t i = 0; i < size_; ++i) {
    Row& r = (*this)[i];
    if (!r.bytes_) continue;
    std::memcpy(p, r.data_, r.bytes_);
    r.data_ = p;
    p += r.bytes_;
  }
  chunks_.clear();
  tail_ = p;
  tailEnd_ = fresh.get() + size;
  chunks_.push_back(std::move(fresh));
  tailRow_ = kNoRow;
  garbage_ = 0;
  allocated_ = size;
}

}  // namespace tw::sheet
