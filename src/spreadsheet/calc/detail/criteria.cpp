/*
 * Turns a criterion value such as ">5" into an operator and a typed operand, then tests cells
 * against it. makeCriterion parses once, and Criterion::matches can then run for many cells
 * without changing the criterion. Wildcard texts go through one matcher, which wildcardMatch
 * applies to a whole text and wildcardFind tries at successive positions.
 */
#include "spreadsheet/calc/detail/criteria.h"

#include <cctype>
#include <vector>

namespace tw::sheet::calc {

namespace {

// The casts are needed because tolower is undefined for a negative char, which a byte of UTF-8
// text can be.
bool sameChar(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Matches from the start of `text`; `*length` gets how much of it the pattern took.
bool matchAt(std::string_view p, std::string_view t, bool whole, size_t* length) {
  // Iterative with one backtrack point per star, as glob matchers do.
  size_t pi = 0, ti = 0, starP = std::string_view::npos, starT = 0;
  for (;;) {
    if (pi == p.size() && (!whole || ti == t.size())) {
      if (length) *length = ti;
      return true;
    }
    // The star's run starts out empty. A later mismatch comes back to this point and lets the run
    // grow by one byte; a further star replaces the point, so earlier stars are not retried.
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starT = ti;
      // In a search a trailing star takes nothing more: "ab*" within "abcd" reports length 2.
      if (!whole && pi == p.size()) {
        if (length) *length = ti;
        return true;
      }
      continue;
    }
    if (ti < t.size() && pi < p.size()) {
      // A ~ escapes only before *, ? or ~, so "a~*" matches the text "a*", while the ~ in "a~b"
      // stands for itself.
      const bool escaped = p[pi] == '~' && pi + 1 < p.size() && (p[pi + 1] == '*' || p[pi + 1] == '?' || p[pi + 1] == '~');
      const char pc = escaped ? p[pi + 1] : p[pi];
      if ((!escaped && pc == '?') || sameChar(pc, t[ti])) {
        // A ? takes a whole UTF-8 character.
        size_t step = 1;
        if (!escaped && pc == '?')
          while (ti + step < t.size() && (static_cast<unsigned char>(t[ti + step]) & 0xC0) == 0x80) ++step;
        pi += escaped ? 2 : 1;
        ti += step;
        continue;
      }
    }
    if (starP == std::string_view::npos || starT >= t.size()) return false;
    pi = starP;
    ti = ++starT;
  }
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text) { return matchAt(pattern, text, true, nullptr); }

size_t wildcardFind(std::string_view pattern, std::string_view text, size_t from, size_t* length) {
  // The end of the text is tried too, so an empty pattern matches there with length 0.
  for (size_t i = from; i <= text.size(); ++i) {
    if ((i < text.size()) && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (matchAt(pattern, text.substr(i), false, length)) return i;
  }
  return std::string_view::npos;
}

Criterion makeCriterion(const Context& ctx, const Value& v) {
  Criterion c;
  if (v.kind != Kind::Text) {
    c.operand = v.kind == Kind::Blank ? Value::num(0) : v;
    return c;
  }
  std::string_view s = v.text;
  static constexpr std::pair<std::string_view, Op> kOps[] = {
      {"<=", Op::Le}, {">=", Op::Ge}, {"<>", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"=", Op::Eq}};
  // Two-character operators come first in the table; otherwise ">=5" would be read as > with the
  // operand "=5".
  for (const auto& [text, op] : kOps) {
    if (s.starts_with(text)) {
      c.op = op;
      s.remove_prefix(text.size());
      break;
    }
  }
  if (s.empty()) return c;  // blank operand: "" and "=" match empty cells, "<>" the others
  if (auto n = parseNumberText(s, ctx.wb.date1904)) {
    c.operand = Value::num(*n);
  } else if (compareText(s, "TRUE") == 0 || compareText(s, "FALSE") == 0) {
    c.operand = Value::boolean_(compareText(s, "TRUE") == 0);
  } else if (auto e = errorFromText(upperText(s))) {
    c.operand = Value::err(*e);
  } else {
    c.operand = Value::str(std::string(s));
    // Under an ordering operator such as < the wildcard characters are compared as plain text.
    c.wildcards = (c.op == Op::Eq || c.op == Op::Ne) && s.find_first_of("*?~") != std::string_view::npos;
  }
  return c;
}

bool Criterion::matches(const Value& cell) const {
  if (operand.kind == Kind::Blank) {
    // "" matches empty texts too, while "<>" counts every cell that holds anything, "" included.
    if (op == Op::Ne) return cell.kind != Kind::Blank;
    return op == Op::Eq && (cell.kind == Kind::Blank || (cell.kind == Kind::Text && cell.text.empty()));
  }
  // An empty cell satisfies "<>5" but not "<5" or "=0".
  if (cell.kind == Kind::Blank) return op == Op::Ne;
  const bool sameKind = cell.kind == operand.kind;
  if (!sameKind) {
    // A number criterion also matches a text that reads as that number.
    if (op == Op::Eq && operand.kind == Kind::Number && cell.kind == Kind::Text) {
      const auto n = parseNumberText(cell.text, false);
      return n && approxEqual(*n, operand.number);
    }
    // Values of different kinds have no order here, so ">5" skips the text "7".
    return op == Op::Ne;
  }
  int cmp = 0;
  if (cell.kind == Kind::Error) {
    cmp = cell.error == operand.error ? 0 : 1;
  } else if (wildcards) {
    cmp = wildcardMatch(operand.text, cell.text) ? 0 : 1;
  } else {
    cmp = compareValues(cell, operand);
  }
  switch (op) {
    case Op::Eq:
      return cmp == 0;
    case Op::Ne:
      return cmp != 0;
    case Op::Lt:
      return cmp < 0;
    case Op::Le:
      return cmp <= 0;
    case Op::Gt:
      return cmp > 0;
    default:
      return cmp >= 0;
  }
}

}  // namespace tw::sheet::calc
