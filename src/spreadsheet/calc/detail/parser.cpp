/*
 * Turns formula text into nodes by recursive descent, one method for each level of operator
 * precedence, from comparison down to primary. Each of these returns the index of its subtree's
 * root in the shared Program, while references met on the way gather in Parsed for the order of
 * computing. Defined names are parsed by a nested Parser, and their trees, like aggregates over
 * fixed ranges, are reused through ParseState. Since formulas can share subtrees, a node must not
 * be changed once it is added. Text that cannot be handled is thrown as Unsupported, which
 * parseFormula turns into a reason.
 */
#include "spreadsheet/calc/detail/parser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "spreadsheet/calc/detail/functions.h"
#include "spreadsheet/calc/detail/value.h"

namespace tw::sheet::calc {

namespace {

// A formula we cannot read or compute: parsing stops and the reason is kept.
struct Unsupported {
  std::string reason;
};

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '\\'; }
bool isIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' || c == '?';
}

class Parser {
 public:
  Parser(ParseState& state, std::string_view text, uint16_t sheet, Parsed& out)
      : st_(state), p_(state.program), s_(text), sheet_(sheet), out_(out) {}

  uint32_t parseAll() {
    const uint32_t root = comparison();
    space();
    if (i_ != s_.size()) throw Unsupported{"unreadable formula"};
    return root;
  }

 private:
  // Callers keep the index, not a pointer, because nodes may move its elements as it grows.
  uint32_t add(Node n) {
    p_.nodes.push_back(n);
    return uint32_t(p_.nodes.size() - 1);
  }
  uint32_t op(NodeKind kind, Op o, std::initializer_list<uint32_t> kids) {
    Node n;
    n.kind = kind;
    n.op = o;
    n.argc = uint16_t(kids.size());
    // The children are complete before op runs, their own kids already stored, so this node's kids
    // lie side by side from first on.
    n.first = uint32_t(p_.kids.size());
    p_.kids.insert(p_.kids.end(), kids);
    return add(n);
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Skips white space even when t does not follow, so a caller to whom spaces matter has to save
  // i_ beforehand, as rangeExpr does.
  bool eat(std::string_view t) {
    space();
    if (s_.substr(i_, t.size()) == t) {
      i_ += t.size();
      return true;
    }
    return false;
  }
  char peek() {
    space();
    return i_ < s_.size() ? s_[i_] : '\0';
  }

  uint32_t comparison() {
    uint32_t left = concat();
    for (;;) {
      Op o;
      // Longer operators go first: were "<" tried before "<=", the "=" would be left over and the
      // formula refused.
      if (eat("<>")) o = Op::Ne;
      else if (eat("<=")) o = Op::Le;
      else if (eat(">=")) o = Op::Ge;
      else if (eat("<")) o = Op::Lt;
      else if (eat(">")) o = Op::Gt;
      else if (eat("=")) o = Op::Eq;
      else return left;
      left = op(NodeKind::Binary, o, {left, concat()});
    }
  }
  uint32_t concat() {
    uint32_t left = additive();
    while (eat("&")) left = op(NodeKind::Binary, Op::Concat, {left, additive()});
    return left;
  }
  uint32_t additive() {
    uint32_t left = term();
    for (;;) {
      if (eat("+")) left = op(NodeKind::Binary, Op::Add, {left, term()});
      else if (eat("-")) left = op(NodeKind::Binary, Op::Sub, {left, term()});
      else return left;
    }
  }
  uint32_t term() {
    uint32_t left = power();
    for (;;) {
      if (eat("*")) left = op(NodeKind::Binary, Op::Mul, {left, power()});
      else if (eat("/")) left = op(NodeKind::Binary, Op::Div, {left, power()});
      else return left;
    }
  }
  // Operands come from unary, so a sign binds tighter than "^": -2^2 is (-2)^2 = 4. The loop
  // groups from the left, so 2^3^2 is 8^2 = 64.
  uint32_t power() {
    uint32_t left = unary();
    while (eat("^")) left = op(NodeKind::Binary, Op::Pow, {left, unary()});
    return left;
  }
  uint32_t unary() {
    const Deeper deeper(depth_);
    if (eat("-")) return op(NodeKind::Unary, Op::Neg, {unary()});
    if (eat("+")) return unary();
    uint32_t v = rangeExpr();
    while (eat("%")) v = op(NodeKind::Unary, Op::Percent, {v});
    return v;
  }
  bool isReferenceNode(uint32_t n) const {
    const Node& node = p_.nodes[n];
    // Relies on Range and Intersect being the last members of Op; an operator added after them
    // would count as a reference.
    return node.kind == NodeKind::Reference || (node.kind == NodeKind::Binary && node.op >= Op::Range);
  }
  uint32_t rangeExpr() {
    uint32_t left = primary();
    for (;;) {
      // Kept because eat skips spaces, and a space may be an operator. In "A1:C3 B2" it makes an
      // Intersect; in "A1:C3 + B2" the "+" cannot start a reference, so i_ goes back and the
      // callers read on.
      const size_t before = i_;
      if (eat(":")) {
        left = op(NodeKind::Binary, Op::Range, {left, primary()});
        continue;
      }
      // A space between two references is their intersection.
      i_ = before;
      space();
      if (i_ > before && i_ < s_.size() && isReferenceNode(left) &&
          (isIdentStart(s_[i_]) || s_[i_] == '$' || s_[i_] == '\'' || s_[i_] == '(')) {
        left = op(NodeKind::Binary, Op::Intersect, {left, primary()});
        continue;
      }
      i_ = before;
      return left;
    }
  }

  // Nesting deeper than any application allows is refused before it can exhaust the stack, here
  // and where the tree is evaluated.
  struct Deeper {
    explicit Deeper(int& depth) : depth_(depth) {
      // Both unary and primary take a guard, so a pair of parentheses costs two: a number inside
      // 99 pairs reaches 200 and passes, inside 100 it is refused. Each Parser counts for itself,
      // so a name's formula starts again from 0.
      if (++depth_ > 200) throw Unsupported{"formula nested too deeply"};
    }
    ~Deeper() { --depth_; }
    int& depth_;
  };

  uint32_t primary() {
    const Deeper deeper(depth_);
    const char c = peek();
    if (c == '(') {
      ++i_;
      const uint32_t inner = comparison();
      if (!eat(")")) throw Unsupported{peek() == ',' ? "reference union" : "unreadable formula"};
      return inner;
    }
    if (c == '"') return textLiteral();
    if (c == '#') return errorLiteral();
    if (c == '{') return arrayLiteral();
    if (c == '[') throw Unsupported{"external reference"};
    if (c == '\'') return quotedSheet();
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      // 1:3 is a range of rows, so that reading comes first; rowRange leaves i_ alone when it
      // fails, and the digits are then read as a number.
      if (auto r = rowRange(sheet_)) return *r;
      return numberLiteral();
    }
    if (isIdentStart(c) || c == '$') return word();
    throw Unsupported{"unreadable formula"};
  }

  uint32_t numberLiteral() {
    char* end = nullptr;
    // strtod needs a terminated string, which a view into the formula is not.
    std::string copy(s_.substr(i_, 64));
    const double v = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) throw Unsupported{"unreadable formula"};
    i_ += size_t(end - copy.c_str());
    Node n;
    n.kind = NodeKind::Number;
    n.number = v;
    return add(n);
  }
  uint32_t textLiteral() {
    ++i_;
    std::string t;
    for (;;) {
      if (i_ >= s_.size()) throw Unsupported{"unreadable formula"};
      if (s_[i_] == '"') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
          t += '"';
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      t += s_[i_++];
    }
    p_.texts.push_back(std::move(t));
    Node n;
    n.kind = NodeKind::Text;
    n.text = uint32_t(p_.texts.size() - 1);
    return add(n);
  }
  uint32_t errorLiteral() {
    static constexpr std::string_view kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                   "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};
    for (std::string_view e : kErrors) {
      if (s_.size() - i_ >= e.size() && compareText(s_.substr(i_, e.size()), e) == 0) {
        i_ += e.size();
        Node n;
        n.kind = NodeKind::Error;
        // errorFromText must know each text in kErrors, as its result is dereferenced without a
        // test.
        n.error = *errorFromText(e);
        return add(n);
      }
    }
    throw Unsupported{"unreadable formula"};
  }
  uint32_t arrayLiteral() {
    ++i_;
    std::vector<uint32_t> items;
    uint32_t cols = 0, inRow = 0;
    for (;;) {
      bool negative = false;
      while (eat("-")) negative = !negative;
      uint32_t item = primary();
      if (negative) item = op(NodeKind::Unary, Op::Neg, {item});
      items.push_back(item);
      ++inRow;
      if (eat(",")) continue;
      // The first row sets the width that later rows must match. {1,2;3,4} gives argc 4 and cols
      // 2.
      if (cols && inRow != cols) throw Unsupported{"unreadable formula"};
      cols = inRow;
      inRow = 0;
      if (eat(";")) continue;
      if (eat("}")) break;
      throw Unsupported{"unreadable formula"};
    }
    Node n;
    n.kind = NodeKind::Array;
    n.argc = uint16_t(items.size());
    n.cols = uint16_t(cols);
    n.first = uint32_t(p_.kids.size());
    p_.kids.insert(p_.kids.end(), items.begin(), items.end());
    return add(n);
  }

  std::optional<uint16_t> sheetNamed(std::string_view name) const {
    for (size_t k = 0; k < st_.wb.sheets.size(); ++k) {
      if (compareText(st_.wb.sheets[k]->name, name) == 0) return uint16_t(k);
    }
    return std::nullopt;
  }
  size_t sheetIndex(const Sheet* s) const {
    for (size_t k = 0; k < st_.wb.sheets.size(); ++k)
      if (st_.wb.sheets[k].get() == s) return k;
    return sheet_;
  }
  uint32_t errorNode(ErrorCode e) {
    Node n;
    n.kind = NodeKind::Error;
    n.error = e;
    return add(n);
  }
  uint32_t quotedSheet() {
    ++i_;
    std::string name;
    for (;;) {
      if (i_ >= s_.size()) throw Unsupported{"unreadable formula"};
      if (s_[i_] == '\'') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
          name += '\'';
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      name += s_[i_++];
    }
    if (i_ >= s_.size() || s_[i_] != '!') throw Unsupported{"unreadable formula"};
    ++i_;
    return onSheet(name);
  }
  uint32_t onSheet(const std::string& name) {
    if (!name.empty() && name[0] == '[') throw Unsupported{"external reference"};
    const auto k = sheetNamed(name);
    if (!k) {
      if (name.find(':') != std::string::npos) throw Unsupported{"3-D reference"};
      if (auto r = referenceAt(0)) return errorNode(ErrorCode::Ref);
      throw Unsupported{"unreadable formula"};
    }
    if (s_.substr(i_, 5) == "#REF!") {
      i_ += 5;
      return errorNode(ErrorCode::Ref);
    }
    if (auto r = referenceAt(*k)) return *r;
    // A sheet-scoped name: Sheet1!Total.
    size_t j = i_;
    while (j < s_.size() && isIdentChar(s_[j])) ++j;
    const std::string word(s_.substr(i_, j - i_));
    i_ = j;
    return name_(word, *k);
  }

  // Column letters and row digits at s_[j], each with an optional "$".
  static bool letters(std::string_view s, size_t& j, uint32_t& col) {
    // j and col change only on success, so a caller can try one reading after another. Letters
    // count in base 26 with A as 1: AB is 1 * 26 + 2 = 28, stored as 27. A fourth letter is read
    // just to refuse the word; stopping at three would accept the start of a longer one.
    size_t k = j + (j < s.size() && s[j] == '$');
    uint32_t v = 0, n = 0;
    while (k < s.size() && std::isalpha(static_cast<unsigned char>(s[k])) && n < 4) {
      v = v * 26 + uint32_t(std::toupper(static_cast<unsigned char>(s[k])) - 'A' + 1);
      ++k, ++n;
    }
    if (n == 0 || n > 3 || v > kMaxCols) return false;
    col = v - 1;
    j = k;
    return true;
  }
  static bool digits(std::string_view s, size_t& j, uint32_t& row) {
    // Rows are written from 1 and stored from 0, so A0 is not a cell. Eight digits fit in 64 bits,
    // so v cannot overflow before it is checked.
    size_t k = j + (j < s.size() && s[j] == '$');
    uint64_t v = 0;
    size_t n = 0;
    while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])) && n < 8) v = v * 10 + uint64_t(s[k++] - '0'), ++n;
    if (n == 0 || v == 0 || v > kMaxRows) return false;
    row = uint32_t(v - 1);
    j = k;
    return true;
  }
  bool endsWord(size_t j) const {
    // Keeps LOG10( from being read as cell LOG10, and the sheet in Q1!B2 from being read as cell
    // Q1.
    return j >= s_.size() || !(isIdentChar(s_[j]) || s_[j] == '(' || s_[j] == '!' || s_[j] == '[');
  }

  uint32_t refNode(Ref r) {
    Node n;
    n.kind = NodeKind::Reference;
    n.ref = r;
    out_.refs.push_back(r);
    return add(n);
  }

  // A1, A1:B2, A:B or 1:2 at the current position, on `sheet`.
  std::optional<uint32_t> referenceAt(uint16_t sheet) {
    size_t j = i_;
    uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    if (letters(s_, j, c0)) {
      size_t k = j;
      if (digits(s_, k, r0) && endsWord(k)) {
        size_t m = k;
        // Corners may come in either order: B5:A2 is stored as rows 1 to 4, columns 0 to 1. If no
        // plain cell follows the colon, as in A1:INDEX(B:B,3), only A1 is taken and rangeExpr
        // makes a Range node of the rest.
        if (m < s_.size() && s_[m] == ':' && letters(s_, ++m, c1) && digits(s_, m, r1) && endsWord(m)) {
          i_ = m;
          return refNode(Ref{std::min(r0, r1), std::max(r0, r1), uint16_t(std::min(c0, c1)),
                             uint16_t(std::max(c0, c1)), sheet});
        }
        i_ = k;
        return refNode(Ref{r0, r0, uint16_t(c0), uint16_t(c0), sheet});
      }
      if (j < s_.size() && s_[j] == ':') {
        size_t m = j + 1;
        if (letters(s_, m, c1) && endsWord(m)) {
          i_ = m;
          return refNode(Ref{0, kMaxRows - 1, uint16_t(std::min(c0, c1)), uint16_t(std::max(c0, c1)), sheet});
        }
      }
      return std::nullopt;
    }
    return rowRange(sheet);
  }
  std::optional<uint32_t> rowRange(uint16_t sheet) {
    size_t j = i_;
    uint32_t r0 = 0, r1 = 0;
    if (digits(s_, j, r0) && j < s_.size() && s_[j] == ':') {
      ++j;
      if (digits(s_, j, r1) && endsWord(j)) {
        i_ = j;
        return refNode(Ref{std::min(r0, r1), std::max(r0, r1), 0, uint16_t(kMaxCols - 1), sheet});
      }
    }
    return std::nullopt;
  }

  uint32_t word() {
    if (auto r = referenceAt(sheet_)) return *r;
    size_t j = i_;
    while (j < s_.size() && (isIdentChar(s_[j]) || s_[j] == '$')) ++j;
    std::string w(s_.substr(i_, j - i_));
    i_ = j;
    if (i_ < s_.size() && s_[i_] == '!') {
      ++i_;
      return onSheet(w);
    }
    if (i_ < s_.size() && s_[i_] == ':' && s_.find('!', i_) != std::string_view::npos) {
      throw Unsupported{"3-D reference"};
    }
    if (i_ < s_.size() && s_[i_] == '[') throw Unsupported{"table reference"};
    if (peek() == '(') return call(w);
    const std::string upper = upperText(w);
    // Tested after the call above, so TRUE() is a function call while a bare TRUE is a constant.
    if (upper == "TRUE" || upper == "FALSE") {
      Node n;
      n.kind = NodeKind::Boolean;
      n.boolean = upper == "TRUE";
      return add(n);
    }
    return name_(w, -1);
  }

  uint32_t name_(const std::string& w, int scope) {
    const std::string upper = upperText(w);
    const Sheet* here = st_.wb.sheets[scope >= 0 ? size_t(scope) : sheet_].get();
    const DefinedName* found = nullptr;
    // A name scoped to the sheet ends the search, while a workbook-wide one is held only until
    // such a name turns up, so the sheet's own name wins whichever is listed first.
    for (const DefinedName& d : st_.wb.names) {
      if (!sameDefinedName(d.name, upper)) continue;
      if (d.scope == here) {
        found = &d;
        break;
      }
      if (!d.scope && scope < 0) found = &d;
    }
    if (!found) return errorNode(ErrorCode::Name);
    const int owner = found->scope ? int(sheetIndex(found->scope)) : -1;
    const std::string key = std::to_string(owner) + "|" + upper;
    if (auto it = st_.nameRoots.find(key); it != st_.nameRoots.end()) {
      // A reused tree is not parsed again, so its references are added here; without them the cell
      // could be computed before what the name reads.
      const auto& refs = st_.nameRefs[key];
      out_.refs.insert(out_.refs.end(), refs.begin(), refs.end());
      return it->second;
    }
    // Nine names may be open inside one another, a tenth is refused. This is what stops a name
    // that reads itself, since its root is stored only once its tree is complete.
    if (st_.nameDepth > 8) throw Unsupported{"name defined by itself"};
    ++st_.nameDepth;
    Parsed inner;
    Parser nested(st_, found->formula, owner >= 0 ? uint16_t(owner) : sheet_, inner);
    try {
      inner.root = nested.parseAll();
    } catch (...) {
      // st_ outlives this formula, so the count must be put right before the error goes on.
      --st_.nameDepth;
      throw;
    }
    --st_.nameDepth;
    st_.nameRoots[key] = inner.root;
    st_.nameRefs[key] = inner.refs;
    out_.refs.insert(out_.refs.end(), inner.refs.begin(), inner.refs.end());
    return inner.root;
  }

  // An aggregate of fixed ranges ("share of the total": B2/SUM($B$2:$B$9999) down a column) is
  // computed once for all formulas that make it; its ranges are computed before any of them.
  std::string sharedKey(const std::string& upper, const std::vector<uint32_t>& args) const {
    static constexpr std::string_view kAggregates[] = {"SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "COUNTBLANK"};
    if (args.empty() || std::find(std::begin(kAggregates), std::end(kAggregates), upper) == std::end(kAggregates))
      return {};
    // SUM($B$2:$B$9999) on sheet 0 gives SUM|0:1:9998:1:1, and so does SUM(B2:B9999), as a Ref
    // holds no dollar signs. An argument that is not a plain range of several cells gives an empty
    // key: the call is not shared.
    std::string key = upper;
    for (uint32_t a : args) {
      const Node& n = p_.nodes[a];
      if (n.kind != NodeKind::Reference || n.ref.single()) return {};
      key += '|' + std::to_string(n.ref.sheet) + ':' + std::to_string(n.ref.r0) + ':' + std::to_string(n.ref.r1) +
             ':' + std::to_string(n.ref.c0) + ':' + std::to_string(n.ref.c1);
    }
    return key;
  }

  Function lookUp(const std::string& upper) {
    if (auto it = st_.functions.find(upper); it != st_.functions.end()) return it->second;
    const Function f = findFunction(upper);
    // A failed search is stored as null too, so an unknown name does not scan the tables again.
    st_.functions.emplace(upper, f);
    return f;
  }

  uint32_t call(const std::string& w) {
    std::string upper = upperText(w);
    // Prefixes are tried in this order and may stack: _XLFN._XLWS.FILTER loses both and becomes
    // FILTER.
    for (std::string_view prefix : {"_XLFN.", "_XLWS.", "_XLUDF."}) {
      if (upper.starts_with(prefix)) upper.erase(0, prefix.size());
    }
    const Function f = lookUp(upper);
    if (!f) throw Unsupported{upper};
    if (upper == "TODAY" || upper == "NOW") out_.volatileTime = true;
    eat("(");
    std::vector<uint32_t> args;
    if (!eat(")")) {
      for (;;) {
        const char c = peek();
        // An argument left out keeps its place as a blank: IF(A1,,2) has three arguments,
        // ROUND(1,) two.
        if (c == ',' || c == ')') {
          Node blank;
          args.push_back(add(blank));
        } else {
          args.push_back(comparison());
        }
        if (eat(",")) continue;
        if (eat(")")) break;
        throw Unsupported{"unreadable formula"};
      }
    }
    // Looked up after the arguments are parsed, so their ranges are in out_.refs even when the
    // node comes from an earlier formula.
    const std::string key = sharedKey(upper, args);
    if (!key.empty()) {
      if (auto it = st_.sharedCalls.find(key); it != st_.sharedCalls.end()) return it->second;
    }
    Node n;
    n.kind = NodeKind::Call;
    n.function = f;
    n.shared = !key.empty();
    n.argc = uint16_t(args.size());
    n.first = uint32_t(p_.kids.size());
    p_.kids.insert(p_.kids.end(), args.begin(), args.end());
    const uint32_t node = add(n);
    if (!key.empty()) st_.sharedCalls.emplace(key, node);
    return node;
  }

  ParseState& st_;
  Program& p_;
  std::string_view s_;
  uint16_t sheet_;
  Parsed& out_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

// The caller must look at unsupported before using root, which stays 0 on failure although 0 is
// also a valid node. Parsing ends at the first obstacle, so at most one reason is given.
Parsed parseFormula(ParseState& state, std::string_view text, uint16_t sheet) {
  Parsed out;
  // The application's own limit, which also bounds how deep a chain of operators can go.
  if (text.size() > 8192) {
    out.unsupported.insert("formula longer than 8,192 characters");
    return out;
  }
  try {
    Parser parser(state, text, sheet, out);
    out.root = parser.parseAll();
  } catch (const Unsupported& u) {
    // The nodes made on the way stay: trees of names and shared calls among them may serve others.
    out.refs.clear();
    out.unsupported.insert(u.reason);
  }
  return out;
}

}  // namespace tw::sheet::calc
