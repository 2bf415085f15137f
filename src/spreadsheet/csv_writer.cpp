#include "spreadsheet/csv_writer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "spreadsheet/number_format.h"
#include "spreadsheet/sheet_ops.h"

namespace tw::sheet {

namespace {

bool isGeneral(std::string_view code) { return code == "General" || code.empty(); }

// A General number that every rendering of General shows the same way: its shortest form, when that
// is short and plain. Longer ones go through the number format renderer.
bool shortestForm(double v, char* buf, size_t& len) {
  auto [end, ec] = std::to_chars(buf, buf + 32, v);
  if (ec != std::errc()) return false;
  len = size_t(end - buf);
  return len <= 11 && !std::memchr(buf, 'e', len);
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// The same as the shortest form, without the general (and slow) shortest-double search: a whole
// number as an integer, a fraction as the fewest decimals that give the same double back.
bool shortGeneral(double v, char* buf, size_t& len) {
  if (!std::isfinite(v)) return shortestForm(v, buf, len);
  if (!(v > -1e11 && v < 1e11)) return false;
  const auto whole = int64_t(v);
  if (double(whole) == v) {
    if (whole == 0 && std::signbit(v)) return false;
    len = size_t(std::to_chars(buf, buf + 32, whole).ptr - buf);
    return len <= 11;
  }
  for (int k = 1; k < int(std::size(kPow10)); ++k) {
    const double m = v * kPow10[k];
    if (!(m > -1e10 && m < 1e10)) return false;  // more than 11 characters
    const auto n = int64_t(m < 0 ? m - 0.5 : m + 0.5);
    if (double(n) / kPow10[k] != v) continue;
    char digits[24];
    const auto d = int(std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n).ptr - digits);
    char* p = buf;
    if (n < 0) *p++ = '-';
    if (d > k) {
      std::memcpy(p, digits, size_t(d - k));
      p += d - k;
      *p++ = '.';
      std::memcpy(p, digits + d - k, size_t(k));
      p += k;
    } else {
      if (k - d > 2) return false;  // tiny fractions may be shown in scientific form: the renderer decides
      *p++ = '0';
      *p++ = '.';
      for (int z = d; z < k; ++z) *p++ = '0';
      std::memcpy(p, digits, size_t(d));
      p += d;
    }
    len = size_t(p - buf);
    return len <= 11;
  }
  return false;
}

class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) fail();
    buf_.reserve(kChunk + 4096);
  }
  ~Output() {
    if (file_) std::fclose(file_);
  }
  std::string& buf() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= kChunk) flush();
  }
  void close() {
    flush();
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) fail();
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) fail();
    buf_.clear();
  }
  [[noreturn]] void fail() { throw Error("Cannot save \"" + path_ + "\": " + std::strerror(errno)); }
  std::string path_;
  FILE* file_;
  std::string buf_;
};

constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

void appendField(std::string& out, std::string_view text) {
  bool quote = false;
  for (char c : text) {
    if (kNeedsQuotes[static_cast<unsigned char>(c)]) {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Renders cells, remembering recent renderings: dates and other formatted values repeat a lot.
class Renderer {
 public:
  explicit Renderer(const Workbook& wb) : wb_(wb) {}

  // The shown text of `c`; valid until the next call.
  std::string_view text(const Cell& c) {
    const Format format = formatOf(c.style);
    switch (c.type) {
      case CellType::Empty:
        return {};
      case CellType::Boolean:
        return c.boolean ? "TRUE" : "FALSE";
      case CellType::Error:
        return errorText(c.error);
      case CellType::String: {
        std::string_view text = wb_.strings.get(c.text);
        if (format != Format::Other) return text;
        scratch_ = formatText(text, wb_.styles[c.style].numberFormat);
        return scratch_;
      }
      case CellType::Number:
        break;
    }
    size_t len = 0;
    if (format == Format::General && shortGeneral(c.number, number_, len)) return {number_, len};
    const std::string& code = c.style < wb_.styles.size() ? wb_.styles[c.style].numberFormat : kGeneral;
    uint64_t bits;
    std::memcpy(&bits, &c.number, sizeof bits);
    uint64_t key = bits ^ (uint64_t(c.style) * 0x9E3779B97F4A7C15ULL);
    Entry& e = cache_[(key ^ (key >> 29)) % cache_.size()];
    if (!e.used || e.bits != bits || e.style != c.style) {
      e.used = true;
      e.bits = bits;
      e.style = c.style;
      e.text = formatNumber(c.number, code, wb_.date1904);
    }
    return e.text;
  }

 private:
  // What a style's number format asks of the renderer, looked at once per style.
  enum class Format : uint8_t { Unknown, General, Text, Other };
  Format formatOf(uint32_t style) {
    if (style >= wb_.styles.size()) return Format::General;
    if (style >= formats_.size()) formats_.resize(wb_.styles.size(), Format::Unknown);
    Format& f = formats_[style];
    if (f == Format::Unknown) {
      const std::string& code = wb_.styles[style].numberFormat;
      f = isGeneral(code) ? Format::General : code == "@" ? Format::Text : Format::Other;
    }
    return f;
  }

  struct Entry {
    bool used = false;
    uint64_t bits = 0;
    uint32_t style = 0;
    std::string text;
  };
  inline static const std::string kGeneral = "General";
  const Workbook& wb_;
  std::array<Entry, 4096> cache_{};
  std::vector<Format> formats_;
  std::string scratch_;
  char number_[32];
};

}  // namespace

std::string shownText(const Workbook& wb, const Cell& cell) {
  Renderer r(wb);
  return std::string(r.text(cell));
}

namespace {

// Renders the used range row by row into `buf`, calling `flush` whenever a row is complete.
template <class Flush>
void render(const Workbook& wb, const Sheet& sheet, std::string& buf, Flush flush) {
  auto used = usedRange(sheet);
  if (!used) return;
  auto renderer = std::make_unique<Renderer>(wb);
  for (uint32_t r = used->firstRow; r <= used->lastRow; ++r) {
    uint32_t col = used->firstCol;
    if (r < sheet.rows.size()) {
      for (const Cell& c : sheet.rows[r].cells()) {
        for (; col < c.col; ++col) buf += ',';
        appendField(buf, renderer->text(c));
      }
    }
    for (; col < used->lastCol; ++col) buf += ',';
    buf += "\r\n";
    flush();
  }
}

}  // namespace

void writeCsv(const Workbook& wb, const Sheet& sheet, const std::string& path) {
  Output out(path);
  render(wb, sheet, out.buf(), [&out] { out.maybeFlush(); });
  out.close();
}

std::string csvText(const Workbook& wb, const Sheet& sheet) {
  std::string buf;
  render(wb, sheet, buf, [] {});
  return buf;
}

}  // namespace tw::sheet
