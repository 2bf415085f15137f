/*
 * Parses CSV one character at a time and writes it out again with another separator, line end or
 * quoting. relayCsv feeds blocks to Relay, whose state lasts from one block to the next, so a
 * quoted field or a doubled quote may be split between two reads. finish has to follow the last
 * take, or the rows still held are not written.
 */
#include "cli/csv_relay.h"

#include <string>
#include <vector>

namespace tw::cli {
namespace {

// One row's fields at a time: the combine's rows are short, and a field is re-quoted as a whole.
class Relay {
 public:
  Relay(std::FILE* out, const CsvLayout& layout) : out_(out), layout_(layout) {}

  void take(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) step(p[i]);
  }

  bool finish() {
    // Closes a last row that has no line feed; it gets no line end either. After a complete row
    // all three tests are false and no extra row appears.
    if (quoted_ || !field_.empty() || fields_ > 0) endField(false);
    flush();
    return !failed_;
  }

 private:
  void step(char c) {
    if (quoted_) {
      // A quote inside a quoted field is decided by the next character: another quote makes it a
      // literal one, so "a""b" reads as a"b, and anything else means the field has closed.
      if (quoteSeen_) {
        quoteSeen_ = false;
        if (c == '"') {
          field_ += '"';
          return;
        }
        quoted_ = false;  // the closing quote; `c` follows the field
      } else {
        if (c == '"') {
          quoteSeen_ = true;
        } else {
          field_ += c;
        }
        return;
      }
    }
    if (c == '"' && field_.empty() && !wasQuoted_) {
      quoted_ = wasQuoted_ = true;
    } else if (c == ',') {
      endField(false);
    } else if (c == '\r') {
      // Outside quotes a CR only ever begins a row's end.
    } else if (c == '\n') {
      endField(true);
    } else {
      field_ += c;
    }
  }

  void endField(bool rowEnd) {
    if (fields_++ > 0) line_ += layout_.delimiter;
    bool quote = false;
    // Quoting is decided anew for the output: with ';' as delimiter, a,b loses its quotes and a;b
    // gains them.
    for (char c : field_) quote = quote || c == layout_.delimiter || c == '"' || c == '\r' || c == '\n';
    if (quote) {
      line_ += '"';
      for (char c : field_) {
        if (c == '"') line_ += '"';
        line_ += c;
      }
      line_ += '"';
    } else {
      line_ += field_;
    }
    field_.clear();
    wasQuoted_ = false;
    if (rowEnd) {
      line_ += layout_.crlf ? "\r\n" : "\n";
      fields_ = 0;
      if (line_.size() >= (size_t(1) << 16)) flush();
    }
  }

  void flush() {
    // The failure is remembered, so finish reports it even if later writes succeed.
    if (!line_.empty() && std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size()) failed_ = true;
    line_.clear();
  }

  std::FILE* out_;
  CsvLayout layout_;
  std::string field_, line_;
  size_t fields_ = 0;
  bool quoted_ = false, quoteSeen_ = false, wasQuoted_ = false, failed_ = false;
};

}  // namespace

bool relayCsv(std::FILE* in, std::FILE* out, const CsvLayout& layout) {
  if (layout.bom && std::fputs("\xEF\xBB\xBF", out) < 0) return false;
  Relay relay(out, layout);
  std::vector<char> buffer(size_t(1) << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) relay.take(buffer.data(), n);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart.
  if (std::ferror(in)) return false;
  return relay.finish() && std::fflush(out) == 0;
}

}  // namespace tw::cli
