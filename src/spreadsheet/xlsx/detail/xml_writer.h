// Hand-made XML text for the parts of an XLSX package, written straight into the zip entry's buffer:
// no printf, no allocation per element, no copy.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "spreadsheet/io/zip_writer.h"

namespace tw::sheet {

class XmlWriter {
 public:
  // The most that room() may be asked for.
  static constexpr size_t kMaxRoom = 64 * 1024;

  explicit XmlWriter(ZipWriter& zip) : zip_(zip) {}

  // A pointer with at least `n` (<= kMaxRoom) bytes free; give the end of what was written to commit().
  char* room(size_t n) {
    if (size_t(end_ - p_) < n) refill(n);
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

  // Hands what was written to the zip entry. The text is written in place in the entry's own
  // buffer, so nothing is copied on the way.
  void flush() {
    if (base_) zip_.commit(size_t(p_ - base_));
    base_ = p_ = end_ = nullptr;  // the buffer may be on its way to the compressor now
  }

 private:
  enum class Mode : uint8_t { Text = 1, Attribute = 2, Formula = 4 };
  void escape(std::string_view s, Mode mode);

  void refill(size_t n) {
    flush();
    size_t available = 0;
    base_ = p_ = zip_.room(n, available);
    end_ = p_ + available;
  }

  ZipWriter& zip_;
  char* base_ = nullptr;  // where the uncommitted text starts
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// Whether a text needs xml:space="preserve" to keep its white space as it is.
bool needsPreserve(std::string_view s);

}  // namespace tw::sheet
