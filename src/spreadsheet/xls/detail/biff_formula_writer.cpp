#include "spreadsheet/xls/detail/biff_formula_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "spreadsheet/io/utf8.h"
#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/detail/biff_formula.h"

namespace tw::sheet::biff {

namespace {

constexpr uint32_t kRows = 65536, kCols = 256;
constexpr size_t kMaxArgs = 30;        // what Excel 97-2003 accepts in one call
constexpr size_t kMaxTokens = 8000;    // what leaves room in one record for the rest of it

// Token classes: reference, value, array.
enum Ctx : uint8_t { Ref = 0x20, Val = 0x40, Arr = 0x60 };

namespace ptg {
constexpr uint8_t kUnion = 0x10, kUplus = 0x12, kUminus = 0x13, kPercent = 0x14,
                  kParen = 0x15, kMissArg = 0x16, kStr = 0x17, kErr = 0x1C, kBool = 0x1D, kInt = 0x1E,
                  kNum = 0x1F, kArray = 0x00, kFunc = 0x01, kFuncVar = 0x02, kName = 0x03, kRef = 0x04,
                  kArea = 0x05, kRef3d = 0x1A, kArea3d = 0x1B;
}

struct Part {
  bool hasCol = false, hasRow = false, absCol = false, absRow = false;
  uint32_t col = 0, row = 0;
};

bool isWordChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '.' || c == '\\' || c == '?' || c == '$' || u >= 0x80;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// "$A$1", "A1", "A", "$A" (a column) or "1", "$1" (a row), 0-based.
std::optional<Part> parsePart(std::string_view t) {
  Part p;
  size_t i = 0;
  if (i < t.size() && t[i] == '$') p.absCol = true, ++i;
  size_t letters = 0;
  uint32_t col = 0;
  while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) {
    col = col * 26 + uint32_t(std::toupper(static_cast<unsigned char>(t[i])) - 'A' + 1);
    if (++letters > 3) return std::nullopt;
    ++i;
  }
  if (letters) {
    if (col > kMaxCols) return std::nullopt;
    p.hasCol = true, p.col = col - 1;
    if (i < t.size() && t[i] == '$') p.absRow = true, ++i;
  } else if (p.absCol) {
    p.absCol = false, p.absRow = true;  // "$1": the dollar is the row's
  }
  size_t digits = 0;
  uint32_t row = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    row = row * 10 + uint32_t(t[i] - '0');
    if (++digits > 7) return std::nullopt;
    ++i;
  }
  if (i != t.size() || (p.absRow && !digits)) return std::nullopt;
  if (digits) {
    if (row < 1 || row > kMaxRows) return std::nullopt;
    p.hasRow = true, p.row = row - 1;
  }
  if (!p.hasCol && !p.hasRow) return std::nullopt;
  return p;
}

struct ErrorLiteral {
  const char* text;
  uint8_t code;
};
constexpr ErrorLiteral kErrors[] = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
                                    {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A},    {"#GETTING_DATA", 0x2B}};

// Functions that may hand back a reference, which a reference argument then takes as one.
bool returnsReference(int index) {
  return index == 1 || index == 29 || index == 78 || index == 100 || index == 148;
}

class Compiler {
 public:
  Compiler(std::string_view f, const FormulaTarget& t, FormulaUse use) : f_(f), t_(t), use_(use) {}

  std::optional<CompiledFormula> run(std::string* why) {
    bool ok = use_ == FormulaUse::Name ? unionList(Ref) : expr(valueCtx());
    skipWs();
    if (ok && i_ < f_.size()) ok = fail("\"" + std::string(f_.substr(i_, 20)) + "\" is not understood");
    if (ok && out_.tokens.size() + out_.extra.size() > kMaxTokens) ok = fail("it is too long");
    if (!ok) {
      if (why) *why = why_;
      return std::nullopt;
    }
    return std::move(out_);
  }

 private:
  Ctx valueCtx() const { return use_ == FormulaUse::Array ? Arr : Val; }

  bool fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    return false;
  }
  void skipWs() {
    while (i_ < f_.size() && (f_[i_] == ' ' || f_[i_] == '\n' || f_[i_] == '\r' || f_[i_] == '\t')) ++i_;
  }
  bool eat(char c) {
    skipWs();
    if (i_ < f_.size() && f_[i_] == c) return ++i_, true;
    return false;
  }
  bool at(std::string_view s) const { return f_.substr(i_, s.size()) == s; }

  void u8(uint8_t v) { out_.tokens.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
  static void u16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
  static void f64(std::vector<uint8_t>& b, double v) {
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
  }

  // An operand written in a reference context turns value (or array) once an operator takes it.
  void reclass(size_t start, Ctx ctx) {
    if (start >= out_.tokens.size()) return;
    uint8_t t = out_.tokens[start];
    if (t < 0x20) return;
    size_t size = 0;
    switch (t & 0x1F) {
      case ptg::kName:
      case ptg::kRef: size = 5; break;
      case ptg::kArea: size = 9; break;
      case ptg::kRef3d: size = 7; break;
      case ptg::kArea3d: size = 11; break;
      default: return;
    }
    if (out_.tokens.size() - start == size) out_.tokens[start] = uint8_t((t & 0x9F) | ctx);
  }

  // Commas join areas, for the names that list several (print titles).
  bool unionList(Ctx ctx) {
    if (!expr(ctx)) return false;
    while (eat(',')) {
      if (!expr(ctx)) return false;
      u8(ptg::kUnion);
    }
    return true;
  }

  bool expr(Ctx ctx) { return comparison(ctx); }

  // One level of left-associative binary operators: `ops` and their tokens, `next` the level below.
  template <class Next>
  bool binaryLevel(Ctx ctx, std::initializer_list<std::pair<std::string_view, uint8_t>> ops, Next next) {
    size_t start = out_.tokens.size();
    if (!next(ctx)) return false;
    for (;;) {
      skipWs();
      const std::pair<std::string_view, uint8_t>* hit = nullptr;
      for (const auto& op : ops) {
        if (at(op.first) && (!hit || op.first.size() > hit->first.size())) hit = &op;
      }
      if (!hit) return true;
      i_ += hit->first.size();
      reclass(start, valueCtx());
      size_t right = out_.tokens.size();
      if (!next(valueCtx())) return false;
      reclass(right, valueCtx());
      u8(hit->second);
    }
  }

  bool comparison(Ctx ctx) {
    return binaryLevel(ctx, {{"<=", 0x0A}, {">=", 0x0C}, {"<>", 0x0E}, {"<", 0x09}, {"=", 0x0B}, {">", 0x0D}},
                       [this](Ctx c) { return concat(c); });
  }
  bool concat(Ctx ctx) {
    return binaryLevel(ctx, {{"&", 0x08}}, [this](Ctx c) { return additive(c); });
  }
  bool additive(Ctx ctx) {
    return binaryLevel(ctx, {{"+", 0x03}, {"-", 0x04}}, [this](Ctx c) { return term(c); });
  }
  bool term(Ctx ctx) {
    return binaryLevel(ctx, {{"*", 0x05}, {"/", 0x06}}, [this](Ctx c) { return power(c); });
  }
  bool power(Ctx ctx) {
    return binaryLevel(ctx, {{"^", 0x07}}, [this](Ctx c) { return percent(c); });
  }
  bool percent(Ctx ctx) {
    size_t start = out_.tokens.size();
    if (!unary(ctx)) return false;
    while (eat('%')) {
      reclass(start, valueCtx());
      u8(ptg::kPercent);
    }
    return true;
  }
  bool unary(Ctx ctx) {
    skipWs();
    if (i_ < f_.size() && (f_[i_] == '-' || f_[i_] == '+')) {
      uint8_t op = f_[i_++] == '-' ? ptg::kUminus : ptg::kUplus;
      size_t start = out_.tokens.size();
      if (!unary(valueCtx())) return false;
      reclass(start, valueCtx());
      u8(op);
      return true;
    }
    return primary(ctx);
  }

  bool primary(Ctx ctx) {
    skipWs();
    if (i_ >= f_.size()) return fail("it ends early");
    char c = f_[i_];
    if (c == '(') return paren(ctx);
    if (c == '"') return string();
    if (c == '{') return array();
    if (c == '#') return errorLiteral();
    if (c == '[') return fail("it refers to another workbook");
    if (c == '\'') return quotedPrefix(ctx);
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      if (auto ref = wholeRows()) return *ref && reference(ctx, -1, -1, refParts_[0], &refParts_[1]);
      return number();
    }
    return word(ctx);
  }

  bool paren(Ctx ctx) {
    ++i_;
    if (!expr(ctx)) return false;
    while (eat(',')) {  // a union of areas
      if (!expr(Ref)) return false;
      u8(ptg::kUnion);
    }
    if (!eat(')')) return fail("a parenthesis is not closed");
    u8(ptg::kParen);
    return true;
  }

  // A UTF-8 text as BIFF8 stores it in a token: 8-bit count, flags, characters.
  bool putText(std::vector<uint8_t>& b, std::string_view text, bool count16) {
    std::u16string u = toUtf16(text);
    if (!count16 && u.size() > 255) return fail("a text in it is longer than 255 characters");
    bool narrow = std::all_of(u.begin(), u.end(), [](char16_t ch) { return ch < 0x100; });
    if (count16) {
      u16(b, uint16_t(u.size()));
    } else {
      b.push_back(uint8_t(u.size()));
    }
    b.push_back(narrow ? 0 : 1);
    for (char16_t ch : u) narrow ? b.push_back(uint8_t(ch)) : u16(b, ch);
    return true;
  }

  std::optional<std::string> quotedText(char q) {
    std::string s;
    ++i_;
    while (i_ < f_.size()) {
      if (f_[i_] != q) {
        s += f_[i_++];
      } else if (i_ + 1 < f_.size() && f_[i_ + 1] == q) {
        s += q, i_ += 2;
      } else {
        ++i_;
        return s;
      }
    }
    fail("a quote is not closed");
    return std::nullopt;
  }

  bool string() {
    auto s = quotedText('"');
    if (!s) return false;
    u8(ptg::kStr);
    return putText(out_.tokens, *s, false);
  }

  std::optional<uint8_t> errorCode() {
    for (const auto& e : kErrors) {
      std::string_view t = e.text;
      if (f_.size() - i_ >= t.size() && upper(f_.substr(i_, t.size())) == t) {
        i_ += t.size();
        return e.code;
      }
    }
    fail("an error value in it is not understood");
    return std::nullopt;
  }

  bool errorLiteral() {
    auto code = errorCode();
    if (!code) return false;
    u8(ptg::kErr), u8(*code);
    return true;
  }

  std::optional<double> numberText() {
    size_t start = i_;
    while (i_ < f_.size() && (std::isdigit(static_cast<unsigned char>(f_[i_])) || f_[i_] == '.')) ++i_;
    if (i_ < f_.size() && (f_[i_] == 'E' || f_[i_] == 'e')) {
      size_t e = i_ + 1;
      if (e < f_.size() && (f_[e] == '+' || f_[e] == '-')) ++e;
      if (e < f_.size() && std::isdigit(static_cast<unsigned char>(f_[e]))) {
        i_ = e;
        while (i_ < f_.size() && std::isdigit(static_cast<unsigned char>(f_[i_]))) ++i_;
      }
    }
    std::string text(f_.substr(start, i_ - start));
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) {
      fail("a number in it is not understood");
      return std::nullopt;
    }
    lastNumberIsInteger_ = text.find_first_of(".eE") == std::string::npos;
    return v;
  }

  bool number() {
    auto v = numberText();
    if (!v) return false;
    if (lastNumberIsInteger_ && *v <= 65535) {
      u8(ptg::kInt), u16(uint16_t(*v));
    } else {
      u8(ptg::kNum), f64(out_.tokens, *v);
    }
    return true;
  }

  // One value of an array constant, into `extra`.
  bool arrayValue() {
    skipWs();
    auto& x = out_.extra;
    if (i_ >= f_.size()) return fail("an array constant is not closed");
    char c = f_[i_];
    if (c == '"') {
      auto s = quotedText('"');
      if (!s) return false;
      x.push_back(0x02);
      return putText(x, *s, true);
    }
    if (c == '#') {
      auto code = errorCode();
      if (!code) return false;
      x.push_back(0x10), x.push_back(*code), x.insert(x.end(), 7, 0);
      return true;
    }
    for (const char* b : {"TRUE", "FALSE"}) {
      size_t n = std::strlen(b);
      if (upper(f_.substr(i_, n)) == b) {
        i_ += n;
        x.push_back(0x04), x.push_back(b[0] == 'T'), x.insert(x.end(), 7, 0);
        return true;
      }
    }
    bool negative = false;
    if (c == '-' || c == '+') negative = c == '-', ++i_;
    auto v = numberText();
    if (!v) return false;
    x.push_back(0x01), f64(x, negative ? -*v : *v);
    return true;
  }

  bool array() {
    ++i_;
    size_t cols = 0, rows = 0, inRow = 0;
    out_.extra.push_back(0), u16(out_.extra, 0);
    const size_t head = out_.extra.size() - 3;
    for (;;) {
      if (!arrayValue()) return false;
      ++inRow;
      skipWs();
      char c = i_ < f_.size() ? f_[i_++] : '\0';
      if (c == ',') continue;
      if (c != ';' && c != '}') return fail("an array constant is not understood");
      if (rows == 0) cols = inRow;
      if (inRow != cols) return fail("the rows of an array constant differ in length");
      ++rows, inRow = 0;
      if (c == '}') break;
    }
    if (cols > kCols || rows > kRows) return fail("an array constant is larger than the .xls format holds");
    out_.extra[head] = uint8_t(cols - 1);
    out_.extra[head + 1] = uint8_t(rows - 1), out_.extra[head + 2] = uint8_t((rows - 1) >> 8);
    u8(uint8_t(ptg::kArray | (use_ == FormulaUse::Array ? Arr : Val)));
    out_.tokens.insert(out_.tokens.end(), 7, 0);
    return true;
  }

  std::string_view scanWord() {
    size_t start = i_;
    while (i_ < f_.size() && isWordChar(f_[i_])) ++i_;
    return f_.substr(start, i_ - start);
  }

  // "1:3", "$1:$1": whole rows, which start like a number. Sets refParts_; nothing when not one.
  std::optional<bool> wholeRows() {
    size_t save = i_;
    std::string_view a = scanWord();
    auto pa = parsePart(a);
    if (pa && !pa->hasCol && i_ < f_.size() && f_[i_] == ':') {
      ++i_;
      auto pb = parsePart(scanWord());
      if (pb && !pb->hasCol) {
        refParts_[0] = *pa, refParts_[1] = *pb;
        return true;
      }
    }
    i_ = save;
    return std::nullopt;
  }

  int sheetIndex(const std::string& name) {
    int s = t_.sheet(name);
    if (s < 0) fail("it refers to a sheet \"" + name + "\" that the workbook does not hold");
    return s;
  }

  // 'Sheet name'!..., 'First:Last'!...
  bool quotedPrefix(Ctx ctx) {
    auto name = quotedText('\'');
    if (!name) return false;
    if (i_ >= f_.size() || f_[i_] != '!') return fail("a quoted sheet name is not followed by \"!\"");
    ++i_;
    std::string first = *name, last = *name;
    if (auto colon = name->find(':'); colon != std::string::npos) {
      first = name->substr(0, colon), last = name->substr(colon + 1);
    }
    int a = sheetIndex(first), b = a < 0 ? -1 : sheetIndex(last);
    if (a < 0 || b < 0) return false;
    return afterPrefix(ctx, a, b);
  }

  // What follows "Sheet!": a reference, an area or a name of that sheet.
  bool afterPrefix(Ctx ctx, int first, int last) {
    if (i_ < f_.size() && f_[i_] == '#') return fail("it holds a reference to a deleted sheet or cell");
    std::string_view w = scanWord();
    if (w.empty()) return fail("nothing follows a sheet name");
    auto p = parsePart(w);
    if (p && i_ < f_.size() && f_[i_] == ':') {
      size_t save = i_++;
      if (auto q = parsePart(scanWord())) return reference(ctx, first, last, *p, &*q);
      i_ = save;
    }
    if (p && p->hasCol && p->hasRow) return reference(ctx, first, last, *p, nullptr);
    if (first != last) return fail("a name on several sheets is not understood");
    return name(ctx, w, first);
  }

  bool word(Ctx ctx) {
    std::string_view w = scanWord();
    if (w.empty()) return fail("\"" + std::string(f_.substr(i_, 1)) + "\" is not understood");
    if (i_ < f_.size() && f_[i_] == '(') return function(ctx, w);
    if (i_ < f_.size() && f_[i_] == '[') return fail("it holds a table reference");
    if (i_ < f_.size() && f_[i_] == '!') {
      ++i_;
      int s = sheetIndex(std::string(w));
      return s >= 0 && afterPrefix(ctx, s, s);
    }
    if (i_ < f_.size() && f_[i_] == ':') {
      size_t save = i_++;
      std::string_view w2 = scanWord();
      if (i_ < f_.size() && f_[i_] == '!') {  // First:Last!A1
        ++i_;
        int a = sheetIndex(std::string(w)), b = a < 0 ? -1 : sheetIndex(std::string(w2));
        return a >= 0 && b >= 0 && afterPrefix(ctx, a, b);
      }
      auto p = parsePart(w), q = parsePart(w2);
      if (p && q) return reference(ctx, -1, -1, *p, &*q);
      i_ = save;
    }
    std::string u = upper(w);
    if (u == "TRUE" || u == "FALSE") {
      u8(ptg::kBool), u8(u == "TRUE");
      return true;
    }
    if (auto p = parsePart(w); p && p->hasCol && p->hasRow) return reference(ctx, -1, -1, *p, nullptr);
    return name(ctx, w, t_.formulaSheet);
  }

  bool name(Ctx ctx, std::string_view w, int sheet) {
    uint16_t index = t_.name(w, sheet);
    if (index == 0) return fail("the name \"" + std::string(w) + "\" is not defined in the workbook");
    u8(uint8_t(ptg::kName | ctx)), u16(index), u16(0);
    return true;
  }

  bool function(Ctx ctx, std::string_view w) {
    std::string u = upper(w);
    if (u.starts_with("_XLFN.") || u.starts_with("_XLWS.")) {
      return fail("the function " + u.substr(6) + " is newer than the .xls format");
    }
    int index = functionIndex(u);
    if (index < 0) return fail("the function " + u + " has no .xls form");
    int fixed = -1;
    functionName(uint16_t(index), &fixed);
    ++i_;
    size_t argc = 0;
    if (!eat(')')) {
      for (;;) {
        skipWs();
        if (i_ < f_.size() && (f_[i_] == ',' || f_[i_] == ')')) {
          u8(ptg::kMissArg);
        } else if (!expr(Ref)) {
          return false;
        }
        ++argc;
        if (eat(',')) continue;
        if (eat(')')) break;
        return fail("the arguments of " + u + " are not understood");
      }
    }
    uint8_t cls = ctx == Ref && returnsReference(index) ? Ref : (ctx == Arr ? Arr : Val);
    if (fixed >= 0) {
      if (argc != size_t(fixed)) return fail("the function " + u + " is given a number of arguments it does not take");
      u8(uint8_t(ptg::kFunc | cls)), u16(uint16_t(index));
    } else {
      if (argc > kMaxArgs) return fail("the function " + u + " is given more than 30 arguments");
      u8(uint8_t(ptg::kFuncVar | cls)), u8(uint8_t(argc)), u16(uint16_t(index));
    }
    return true;
  }

  // A cell, or an area from `a` to `*b`; on the sheets first..last, or the formula's own (-1).
  bool reference(Ctx ctx, int first, int last, Part a, const Part* bp) {
    Part b = bp ? *bp : a;
    if (a.hasCol != b.hasCol || a.hasRow != b.hasRow) return fail("a reference in it is not understood");
    if (!a.hasRow) a.row = 0, b.row = kRows - 1, a.absRow = b.absRow = true;  // whole columns
    if (!a.hasCol) a.col = 0, b.col = kCols - 1, a.absCol = b.absCol = true;  // whole rows
    if (a.row == 0 && b.row == kMaxRows - 1) b.row = kRows - 1, a.absRow = b.absRow = true;
    if (a.col == 0 && b.col == kMaxCols - 1) b.col = kCols - 1, a.absCol = b.absCol = true;
    if (std::max(a.row, b.row) >= kRows || std::max(a.col, b.col) >= kCols) {
      return fail("it refers to cells beyond the 65,536 rows and 256 columns of the .xls format");
    }
    if (first < 0 && use_ == FormulaUse::Name) {
      if (t_.formulaSheet < 0) return fail("a reference in it names no sheet");
      first = last = t_.formulaSheet;
    }
    const bool area = bp != nullptr;
    if (use_ == FormulaUse::Rule && first < 0) return relativeReference(ctx, a, b, area);
    if (first >= 0) {
      u8(uint8_t((area ? ptg::kArea3d : ptg::kRef3d) | ctx));
      u16(t_.externSheet(uint16_t(first), uint16_t(last)));
    } else {
      u8(uint8_t((area ? ptg::kArea : ptg::kRef) | ctx));
    }
    auto col = [](const Part& p) {
      return uint16_t(p.col | (p.absCol ? 0 : 0x4000) | (p.absRow ? 0 : 0x8000));
    };
    if (area) {
      u16(uint16_t(std::min(a.row, b.row))), u16(uint16_t(std::max(a.row, b.row)));
      u16(col(a.col <= b.col ? a : b)), u16(col(a.col <= b.col ? b : a));
    } else {
      u16(uint16_t(a.row)), u16(col(a));
    }
    return true;
  }

  // A rule's reference: relative parts as offsets from the base cell (the tokens of shared formulas).
  bool relativeReference(Ctx ctx, const Part& a, const Part& b, bool area) {
    auto row = [&](const Part& p) { return uint16_t(p.absRow ? p.row : uint32_t(p.row - t_.baseRow)); };
    auto col = [&](const Part& p) {
      uint16_t c = p.absCol ? uint16_t(p.col) : uint16_t(uint8_t(p.col - t_.baseCol));
      return uint16_t(c | (p.absCol ? 0 : 0x4000) | (p.absRow ? 0 : 0x8000));
    };
    u8(uint8_t((area ? 0x0D : 0x0C) | ctx));
    if (area) {
      u16(row(a)), u16(row(b)), u16(col(a)), u16(col(b));
    } else {
      u16(row(a)), u16(col(a));
    }
    return true;
  }

  std::string_view f_;
  const FormulaTarget& t_;
  FormulaUse use_;
  size_t i_ = 0;
  CompiledFormula out_;
  std::string why_;
  bool lastNumberIsInteger_ = false;
  Part refParts_[2];
};

}  // namespace

std::optional<CompiledFormula> compileFormula(std::string_view formula, const FormulaTarget& target, FormulaUse use,
                                              std::string* why) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  return Compiler(formula, target, use).run(why);
}

int builtinNameCode(std::string_view name) {
  for (int code = 0; !builtinName(uint8_t(code)).empty(); ++code) {
    if (upper(name) == upper(builtinName(uint8_t(code)))) return code;
  }
  return -1;
}

}  // namespace tw::sheet::biff
