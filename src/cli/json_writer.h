// A small streaming JSON writer: buffered output, strings escaped and kept valid UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tw::cli {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
  ~JsonWriter() { flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void raw(std::string_view text) {
    buf_.append(text);
    if (buf_.size() >= kFlushAt) flush();
  }
  // A JSON string; bytes that are not valid UTF-8 become U+FFFD so that the document stays readable.
  void string(std::string_view text);
  // The shortest text that reads back as the same double; JSON has no NaN or infinity, so null.
  void number(double value);
  void integer(long long value);
  void boolean(bool value) { raw(value ? "true" : "false"); }
  // Returns false when writing failed (a closed pipe, a full disk).
  bool flush();

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  std::FILE* out_;
  std::string buf_;
  bool failed_ = false;
};

}  // namespace tw::cli
