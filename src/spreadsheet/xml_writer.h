// Hand-made XML text for the parts of an XLSX package, gathered in a large buffer and handed to the
// zip entry in big pieces: no printf, no allocation per element.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "spreadsheet/zip_writer.h"

namespace tw::sheet {

class XmlWriter {
 public:
  static constexpr size_t kCapacity = size_t(1) << 20;
  // The most that room() may be asked for.
  static constexpr size_t kMaxRoom = 64 * 1024;

  explicit XmlWriter(ZipWriter& zip) : zip_(zip), data_(new char[kCapacity]), p_(data_.get()) {}

  // A pointer with at least `n` (<= kMaxRoom) bytes free; give the end of what was written to commit().
  char* room(size_t n) {
    if (size_t(data_.get() + kCapacity - p_) < n) flush();
    return p_;
  }
  void commit(char* end) { p_ = end; }

  void raw(std::string_view s) {
    while (s.size() > kMaxRoom) {
      raw(s.substr(0, kMaxRoom));
      s.remove_prefix(kMaxRoom);
    }
    char* p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    commit(p + s.size());
  }
  void uint(uint64_t v) {
    char* p = room(24);
    commit(std::to_chars(p, p + 24, v).ptr);
  }
  // A number as the shortest text that reads back as the same double.
  void number(double v) {
    char* p = room(32);
    commit(std::to_chars(p, p + 32, v).ptr);
  }
  // A float as the shortest text that reads back as the same float (row heights: 14.4, not 14.3999996).
  void number(float v) {
    char* p = room(32);
    commit(std::to_chars(p, p + 32, v).ptr);
  }
  // Element content: markup characters as entities, characters XML cannot hold as "_xHHHH_" escapes,
  // a literal "_xHHHH_" protected by escaping its underscore, bytes that are not UTF-8 as U+FFFD.
  void text(std::string_view s) { escape(s, Mode::Text); }
  // An attribute value (without its quotes): quotes and line breaks as entities too; underscores
  // as they are.
  void attr(std::string_view s) { escape(s, Mode::Attribute); }
  // A formula's text: as text(), but underscores as they are (readers take formulas literally).
  void formula(std::string_view s) { escape(s, Mode::Formula); }

  // Hands what is buffered to the zip entry.
  void flush() {
    zip_.write(data_.get(), size_t(p_ - data_.get()));
    p_ = data_.get();
  }

 private:
  enum class Mode : uint8_t { Text = 1, Attribute = 2, Formula = 4 };
  void escape(std::string_view s, Mode mode);

  ZipWriter& zip_;
  std::unique_ptr<char[]> data_;
  char* p_;
};

// Whether a text needs xml:space="preserve" to keep its white space as it is.
bool needsPreserve(std::string_view s);

}  // namespace tw::sheet
