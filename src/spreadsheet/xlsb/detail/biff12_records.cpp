/*
 * Splits a BIFF12 part into records and decodes the fields inside them. RecordReader::next hands
 * out a view into the part, not a copy, so the part must outlive the record. A Fields over that
 * view reads values in order, each call advancing one shared position. Bad lengths raise no
 * exception and show only in truncated() and isShort().
 */
#include "spreadsheet/xlsb/detail/biff12_records.h"

#include <cstring>

#include "spreadsheet/io/utf8.h"

namespace tw::sheet::biff12 {

bool RecordReader::next(Record& r) {
  // The type takes up to two bytes and the size up to four, seven bits each, low first.
  auto varint = [&](int maxBytes, uint32_t& out) {
    out = 0;
    for (int i = 0; i < maxBytes; ++i) {
      if (pos_ >= size_) return false;
      const uint8_t b = p_[pos_++];
      // Bytes 9C 01 give 0x1C + (1 << 7) = 156.
      out |= uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return true;
    }
    // The last allowed byte ends the number even with its high bit set.
    return true;
  };
  if (pos_ >= size_) return false;
  uint32_t type = 0, size = 0;
  if (!varint(2, type) || !varint(4, size) || size > size_ - pos_) {
    truncated_ = true;
    pos_ = size_;
    return false;
  }
  r.type = type;
  r.data = {p_ + pos_, size};
  pos_ += size;
  return true;
}

uint8_t Fields::u8() {
  // Jumping to the end keeps a later, smaller read from picking up leftover bytes.
  if (pos_ + 1 > d_.size()) return short_ = true, pos_ = d_.size(), 0;
  return d_[pos_++];
}

uint16_t Fields::u16() {
  if (pos_ + 2 > d_.size()) return short_ = true, pos_ = d_.size(), 0;
  const uint16_t v = uint16_t(d_[pos_] | d_[pos_ + 1] << 8);
  pos_ += 2;
  return v;
}

uint32_t Fields::u32() {
  if (pos_ + 4 > d_.size()) return short_ = true, pos_ = d_.size(), 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | d_[pos_ + size_t(i)];
  pos_ += 4;
  return v;
}

double Fields::f64() {
  if (pos_ + 8 > d_.size()) return short_ = true, pos_ = d_.size(), 0.0;
  double v;
  std::memcpy(&v, d_.data() + pos_, 8);
  pos_ += 8;
  return v;
}

std::span<const uint8_t> Fields::bytes(size_t n) {
  if (n > left()) {
    short_ = true;
    n = left();
  }
  auto out = d_.subspan(pos_, n);
  pos_ += n;
  return out;
}

void Fields::skip(size_t n) { (void)bytes(n); }

std::string Fields::nullableWideString(bool* isNull) {
  const uint32_t count = u32();
  if (isNull) *isNull = count == 0xFFFFFFFF;
  if (count == 0xFFFFFFFF) return {};
  std::string out;
  Utf16Decoder dec{out};
  auto units = bytes(size_t(count) * 2 > left() ? left() : size_t(count) * 2);
  // The request was already cut to what is left, so bytes() cannot notice the shortage itself.
  if (units.size() < size_t(count) * 2) short_ = true;
  for (size_t i = 0; i + 1 < units.size(); i += 2) dec.put(uint32_t(units[i] | units[i + 1] << 8));
  dec.flush();
  return out;
}

std::string Fields::wideString() { return nullableWideString(nullptr); }

std::string Fields::richString() {
  (void)u8();  // whether runs and phonetic data follow: neither is kept
  return wideString();
}

double rkValue(uint32_t rk) {
  double v;
  if (rk & 2) {
    // The signed shift keeps negatives: 0x134B has both low bits set, giving 1234, then 12.34.
    v = double(int32_t(rk) >> 2);
  } else {
    // The upper 30 bits are the top of a double, whose other bits are zero.
    const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

}  // namespace tw::sheet::biff12
