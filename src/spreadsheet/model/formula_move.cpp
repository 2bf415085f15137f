#include "spreadsheet/model/formula_move.h"

#include <algorithm>
#include <cctype>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

// The index just past a quoted run that starts at f[i] (a string in double quotes, or a sheet name in
// single quotes), where a doubled quote stands for one; the end of f when the run is not closed.
size_t endOfQuoted(std::string_view f, size_t i) {
  const char q = f[i];
  size_t j = i + 1;
  while (j < f.size()) {
    if (f[j] != q) {
      ++j;
    } else if (j + 1 < f.size() && f[j + 1] == q) {
      j += 2;
    } else {
      return j + 1;
    }
  }
  return j;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Characters a name, a function or a reference may hold; bytes of non-ASCII letters count as well.
bool isNameChar(char c) {
  return isAlpha(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' || c == '?' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// One end of a reference: a cell (both parts), a whole column (no row) or a whole row (no column).
struct RefPart {
  bool hasCol = false, hasRow = false;
  bool absCol = false, absRow = false;
  int64_t col = 0, row = 0;  // 0-based
};

// Parses a whole token as "$A$1", "A", "$A" (columnOnly) or "1", "$1" (rowOnly).
std::optional<RefPart> parseRefPart(std::string_view t) {
  RefPart p;
  size_t i = 0;
  if (i < t.size() && t[i] == '$') p.absCol = true, ++i;
  size_t letters = 0;
  int64_t col = 0;
  while (i < t.size() && isAlpha(t[i])) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(t[i])) - 'A' + 1);
    ++i;
    if (++letters > 3) return std::nullopt;
  }
  if (letters) {
    if (col > kMaxCols) return std::nullopt;
    p.hasCol = true;
    p.col = col - 1;
  } else if (p.absCol) {
    p.absRow = true;  // "$1": the dollar belongs to the row
    p.absCol = false;
  }
  if (letters && i < t.size() && t[i] == '$') p.absRow = true, ++i;
  size_t digits = 0;
  int64_t row = 0;
  while (i < t.size() && isDigit(t[i])) {
    row = row * 10 + (t[i] - '0');
    ++i;
    if (++digits > 7) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  if (digits) {
    if (row < 1 || row > kMaxRows) return std::nullopt;
    p.hasRow = true;
    p.row = row - 1;
  } else if (p.absRow) {
    return std::nullopt;  // "A$" is nothing
  }
  if (!p.hasCol && !p.hasRow) return std::nullopt;
  return p;
}

// Shifts the relative parts; false when one falls off the grid.
bool shiftPart(RefPart& p, int64_t dRow, int64_t dCol) {
  if (p.hasCol && !p.absCol) {
    p.col += dCol;
    if (p.col < 0 || p.col >= int64_t(kMaxCols)) return false;
  }
  if (p.hasRow && !p.absRow) {
    p.row += dRow;
    if (p.row < 0 || p.row >= int64_t(kMaxRows)) return false;
  }
  return true;
}

void appendPart(std::string& out, const RefPart& p) {
  if (p.hasCol) {
    if (p.absCol) out += '$';
    out += columnLetters(uint32_t(p.col));
  }
  if (p.hasRow) {
    if (p.absRow) out += '$';
    out += std::to_string(p.row + 1);
  }
}

struct Shifter {
  std::string_view f;
  int64_t dRow, dCol;
  bool strict;  // refuse what cannot stay live on another sheet
  const TableRenames* tables = nullptr;  // tables that come along, in a strict move
  std::string out;
  size_t i = 0;

  size_t nameEnd(size_t from) const {
    size_t j = from;
    while (j < f.size() && isNameChar(f[j])) ++j;
    return j;
  }

  // A reference token starting at i: "A1", "$A$1", a column or a row, alone or as "x:y". Returns
  // false when the token is not a reference (the caller then treats it as a name).
  bool reference(size_t end) {
    auto a = parseRefPart(f.substr(i, end - i));
    if (!a) return false;
    const bool cell = a->hasCol && a->hasRow;
    std::optional<RefPart> b;
    size_t next = end;
    if (end < f.size() && f[end] == ':') {
      size_t e2 = nameEnd(end + 1);
      b = parseRefPart(f.substr(end + 1, e2 - end - 1));
      if (b && (b->hasCol != a->hasCol || b->hasRow != a->hasRow)) b.reset();
      if (b && (e2 < f.size() && (f[e2] == '(' || f[e2] == '!'))) b.reset();
      if (b) next = e2;
    }
    // A lone column ("A") or row is no reference; it is a name (or a part of one).
    if (!cell && !b) return false;
    bool ok = shiftPart(*a, dRow, dCol);
    if (b) ok = shiftPart(*b, dRow, dCol) && ok;
    if (!ok) {
      out += "#REF!";
    } else {
      appendPart(out, *a);
      if (b) {
        out += ':';
        appendPart(out, *b);
      }
    }
    i = next;
    return true;
  }

  // Copies f[i, j) as it is and moves on to j.
  void keep(size_t j) {
    out.append(f.substr(i, j - i));
    i = j;
  }

  // A run in square brackets, nested ones inside: another workbook, or a table's structured reference.
  void bracketed() {
    size_t j = i, depth = 0;
    while (j < f.size()) {
      // In a column name an apostrophe escapes the next character, a bracket too.
      if (f[j] == '\'' && j + 1 < f.size()) {
        j += 2;
        continue;
      }
      if (f[j] == '[') ++depth;
      if (f[j] == ']' && --depth == 0) {
        ++j;
        break;
      }
      ++j;
    }
    keep(j);
  }

  // Whether the bracket at i opens "[1]", another workbook's index, rather than a structured reference.
  bool workbookIndex() const {
    size_t j = i + 1;
    while (j < f.size() && isDigit(f[j])) ++j;
    return j > i + 1 && j < f.size() && f[j] == ']';
  }

  // An error literal such as #REF! or #DIV/0!.
  void errorLiteral() {
    size_t j = i + 1;
    while (j < f.size() && (isAlpha(f[j]) || isDigit(f[j]) || f[j] == '/' || f[j] == '_')) ++j;
    if (j < f.size() && (f[j] == '!' || f[j] == '?')) ++j;
    keep(j);
  }

  // A number, or a range of whole rows such as "1:3".
  void number() {
    size_t end = i;
    while (end < f.size() && isDigit(f[end])) ++end;
    if (end > i && end < f.size() && f[end] == ':' && reference(end)) return;
    size_t j = end;
    if (j < f.size() && f[j] == '.') {
      ++j;
      while (j < f.size() && isDigit(f[j])) ++j;
    }
    if (j < f.size() && (f[j] == 'e' || f[j] == 'E')) {
      size_t k = j + 1;
      if (k < f.size() && (f[k] == '+' || f[k] == '-')) ++k;
      if (k < f.size() && isDigit(f[k])) {
        j = k;
        while (j < f.size() && isDigit(f[j])) ++j;
      }
    }
    keep(j);
  }

  // A function, a sheet name, a reference, a boolean or a defined name; false where a strict move
  // must refuse it.
  bool word() {
    size_t end = nameEnd(i);
    if (end < f.size() && f[end] == '(') {  // a function
      keep(end);
    } else if (end < f.size() && f[end] == '!') {  // an unquoted sheet name
      if (strict) return false;
      keep(end + 1);
    } else if (!reference(end)) {
      std::string_view w = f.substr(i, end - i);
      if (const std::string* renamed = tables ? tables->find(w) : nullptr) {
        out += *renamed;
        i = end;
        if (i < f.size() && f[i] == '[') bracketed();
        return true;
      }
      bool literal = w.size() <= 5;
      if (literal) {
        std::string up(w);
        for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        literal = up == "TRUE" || up == "FALSE";
      }
      if (!literal && strict) return false;  // a defined name or a table
      keep(end);
    }
    return true;
  }

  bool run() {
    while (i < f.size()) {
      const char c = f[i];
      if (c == '"') {  // string literal, "" inside
        keep(endOfQuoted(f, i));
      } else if (c == '\'') {  // quoted sheet (or workbook) name, '' inside
        if (strict) return false;
        keep(endOfQuoted(f, i));
      } else if (c == '[') {
        if (strict && !(tables && tables->unqualified && !workbookIndex())) return false;
        bracketed();
      } else if (c == '#') {
        errorLiteral();
      } else if (isDigit(c) || (c == '.' && i + 1 < f.size() && isDigit(f[i + 1]))) {
        number();
      } else if (isNameChar(c)) {
        if (!word()) return false;
      } else {
        out += c;
        ++i;
      }
    }
    return true;
  }
};

}  // namespace

std::optional<std::string> moveFormula(std::string_view formula, int64_t dRow, int64_t dCol) {
  Shifter s{formula, dRow, dCol, true, nullptr, {}};
  s.out.reserve(formula.size() + 8);
  if (!s.run()) return std::nullopt;
  return std::move(s.out);
}

const std::string* TableRenames::find(std::string_view from) const {
  for (const auto& [was, now] : names) {
    if (was.size() == from.size() && std::equal(was.begin(), was.end(), from.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &now;
  }
  return nullptr;
}

std::optional<std::string> moveFormula(std::string_view formula, int64_t dRow, int64_t dCol,
                                       const TableRenames& tables) {
  Shifter s{formula, dRow, dCol, true, &tables, {}};
  s.out.reserve(formula.size() + 8);
  if (!s.run()) return std::nullopt;
  return std::move(s.out);
}

std::string shiftFormula(std::string_view formula, int64_t dRow, int64_t dCol) {
  Shifter s{formula, dRow, dCol, false, nullptr, {}};
  s.out.reserve(formula.size() + 8);
  s.run();
  return std::move(s.out);
}

}  // namespace tw::sheet
