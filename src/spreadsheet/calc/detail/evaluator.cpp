/*
 * Computes a formula by walking its node tree recursively. evaluate guards the depth and hands
 * over to evaluateNode, which evaluates the operands and combines them. References stay references
 * until an operator or a function needs values; then scalarOf picks one cell, or Grid and
 * forEachCell read many. Failed coercions throw CalcError, which is caught around a function call
 * or a single operation and becomes an error value, so errors travel up the tree as ordinary
 * values.
 */
#include "spreadsheet/calc/detail/evaluator.h"

#include <algorithm>
#include <cmath>

namespace tw::sheet::calc {

// A stored cell of type Empty reads as blank, just like a position with no cell. The sheet index
// must be valid, as it is not checked.
Value cellValue(const Context& ctx, uint16_t sheet, uint32_t row, uint32_t col) {
  const Sheet& s = *ctx.wb.sheets[sheet];
  const std::optional<Cell> c = s.find(row, col);
  if (!c) return {};
  switch (c->type) {
    case CellType::Number:
      return Value::num(c->number);
    case CellType::String:
      return Value::str(std::string(ctx.wb.strings.get(c->text)));
    case CellType::Boolean:
      return Value::boolean_(c->boolean);
    case CellType::Error:
      return Value::err(c->error);
    case CellType::Empty:
      break;
  }
  return {};
}

// The Value passed to the callback is reused from cell to cell, so a callback that wants to keep
// it must copy it. Only the kind and its matching field are set; the other fields may still hold
// data from an earlier cell.
void forEachCell(const Context& ctx, const Ref& ref, const std::function<void(uint32_t, uint32_t, const Value&)>& f) {
  const Sheet& s = *ctx.wb.sheets[ref.sheet];
  // Stops at the last stored row, so a reference to a whole column costs no more than the rows the
  // sheet has.
  const uint32_t last = std::min<uint64_t>(ref.r1, s.rows.size() ? s.rows.size() - 1 : 0);
  if (s.rows.size() == 0) return;
  Value v;
  for (uint32_t r = ref.r0; r <= last; ++r) {
    const Row& row = s.rows[r];
    if (row.empty() || row.lastCol() < ref.c0 || row.firstCol() > ref.c1) continue;
    for (const Cell& c : row.cells()) {
      if (c.col < ref.c0) continue;
      // Leaving the row here relies on its cells being in ascending column order.
      if (c.col > ref.c1) break;
      switch (c.type) {
        case CellType::Number:
          v.kind = Kind::Number;
          v.number = c.number;
          break;
        case CellType::String:
          v.kind = Kind::Text;
          v.text.assign(ctx.wb.strings.get(c.text));
          break;
        case CellType::Boolean:
          v.kind = Kind::Boolean;
          v.boolean = c.boolean;
          break;
        case CellType::Error:
          v.kind = Kind::Error;
          v.error = c.error;
          break;
        case CellType::Empty:
          // Goes on to the next cell without calling f.
          continue;
      }
      f(r, c.col, v);
    }
  }
}

// Cells are read on demand, so a grid over a large range costs nothing up front. A plain value
// answers with itself at any position.
Value Grid::at(uint32_t r, uint32_t c) const {
  if (source.kind == Kind::Reference) return cellValue(*ctx, source.ref.sheet, source.ref.r0 + r, source.ref.c0 + c);
  if (source.kind == Kind::Array) return source.array->at(r, c);
  return source;
}

// For a reference starting at row index 4 with 96 rows, on a sheet holding 10 rows, this gives 10
// - 4 = 6.
uint32_t Grid::storedRows() const {
  if (source.kind != Kind::Reference) return rows;
  const size_t have = ctx->wb.sheets[source.ref.sheet]->rows.size();
  return have <= source.ref.r0 ? 0 : uint32_t(std::min<size_t>(rows, have - source.ref.r0));
}

Grid gridOf(const Context& ctx, Value v) {
  Grid g;
  // The grid keeps a pointer, so the context must outlive it.
  g.ctx = &ctx;
  if (v.kind == Kind::Reference) {
    g.rows = v.ref.r1 - v.ref.r0 + 1;
    g.cols = uint32_t(v.ref.c1 - v.ref.c0 + 1);
  } else if (v.kind == Kind::Array) {
    g.rows = v.array->rows;
    g.cols = v.array->cols;
  }
  // Moved last, because the sizes above are read from v.
  g.source = std::move(v);
  return g;
}

// A single column yields the cell in the formula's own row, and a single row the cell in its own
// column: a formula in row 7 that reads A1:A10 gets A7. A formula outside that span, or a
// two-dimensional block, gets #VALUE!.
Value scalarOf(const Context& ctx, const Value& v) {
  if (v.kind == Kind::Array) return v.array->values.empty() ? Value::err(ErrorCode::Value) : v.array->at(0, 0);
  if (v.kind != Kind::Reference) return v;
  const Ref& r = v.ref;
  if (r.single()) return cellValue(ctx, r.sheet, r.r0, r.c0);
  if (r.c0 == r.c1 && ctx.row >= r.r0 && ctx.row <= r.r1) return cellValue(ctx, r.sheet, ctx.row, r.c0);
  if (r.r0 == r.r1 && ctx.col >= r.c0 && ctx.col <= r.c1) return cellValue(ctx, r.sheet, r.r0, ctx.col);
  return Value::err(ErrorCode::Value);
}

int64_t wholeNumber(double v) {
  // NaN is the one value unequal to itself. It needs its own answer because clamp would let it
  // through to an undefined conversion.
  if (!(v == v)) return 0;
  return int64_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

double toNumber(const Context& ctx, const Value& v) {
  switch (v.kind) {
    case Kind::Number:
      return v.number;
    case Kind::Boolean:
      return v.boolean ? 1 : 0;
    case Kind::Blank:
      return 0;
    case Kind::Text:
      if (auto n = parseNumberText(v.text, ctx.wb.date1904)) return *n;
      // fail does not return, so text that is no number cannot run on into the Error case.
      fail(ErrorCode::Value);
    case Kind::Error:
      fail(v.error);
    case Kind::Reference:
    case Kind::Array:
      return toNumber(ctx, scalarOf(ctx, v));
  }
  fail(ErrorCode::Value);
}

// References and arrays come out as empty text here, so callers reduce them with scalarOf first.
std::string toText(const Value& v) {
  switch (v.kind) {
    case Kind::Number:
      return numberText(v.number);
    case Kind::Boolean:
      return v.boolean ? "TRUE" : "FALSE";
    case Kind::Text:
      return v.text;
    case Kind::Error:
      fail(v.error);
    default:
      return {};
  }
}

bool toBoolean(const Value& v) {
  switch (v.kind) {
    case Kind::Number:
      return v.number != 0;
    case Kind::Boolean:
      return v.boolean;
    case Kind::Blank:
      return false;
    case Kind::Text:
      if (compareText(v.text, "TRUE") == 0) return true;
      if (compareText(v.text, "FALSE") == 0) return false;
      fail(ErrorCode::Value);
    case Kind::Error:
      fail(v.error);
    default:
      fail(ErrorCode::Value);
  }
}

// An index past the last argument counts as missing too, so optional arguments need one test only.
bool Call::missing(size_t i) const {
  return i >= size() || ctx.program.nodes[ctx.program.kids[node.first + i]].kind == NodeKind::Blank;
}

// Nothing is remembered between calls: asking twice for the same argument evaluates its tree
// twice.
Value Call::arg(size_t i) {
  if (i >= size()) return {};
  return evaluate(ctx, ctx.program.kids[node.first + i]);
}

Value Call::scalar(size_t i) {
  Value v = scalarOf(ctx, arg(i));
  if (v.isError()) fail(v.error);
  return v;
}

double Call::number(size_t i) { return toNumber(ctx, scalar(i)); }
std::string Call::text(size_t i) { return toText(scalar(i)); }
bool Call::boolean(size_t i) { return toBoolean(scalar(i)); }

// Error values reach the callback like any others instead of being thrown. Empty cells of a
// reference are not visited, whereas an array hands over all its elements.
void Call::each(size_t from, const std::function<void(const Value&, bool)>& f) {
  for (size_t i = from; i < size(); ++i) {
    if (missing(i)) continue;
    const Value v = arg(i);
    if (v.kind == Kind::Reference) {
      forEachCell(ctx, v.ref, [&](uint32_t, uint32_t, const Value& cell) { f(cell, false); });
    } else if (v.kind == Kind::Array) {
      for (const Value& e : v.array->values) f(e, false);
    } else {
      f(v, true);
    }
  }
}

namespace {

// When both sides are errors, the left one wins.
Value arithmetic(const Context& ctx, Op op, const Value& a, const Value& b) {
  if (a.isError()) return a;
  if (b.isError()) return b;
  if (op == Op::Concat) return Value::str(toText(a) + toText(b));
  // Depends on the order of the Op enum: whatever stands at Eq or after it is treated as a
  // comparison.
  if (op >= Op::Eq) {
    const int c = compareValues(a, b);
    switch (op) {
      case Op::Eq:
        return Value::boolean_(c == 0);
      case Op::Ne:
        return Value::boolean_(c != 0);
      case Op::Lt:
        return Value::boolean_(c < 0);
      case Op::Le:
        return Value::boolean_(c <= 0);
      case Op::Gt:
        return Value::boolean_(c > 0);
      default:
        return Value::boolean_(c >= 0);
    }
  }
  const double x = toNumber(ctx, a), y = toNumber(ctx, b);
  switch (op) {
    case Op::Add:
      return numberResult(approxAdd(x, y));
    case Op::Sub:
      return numberResult(approxAdd(x, -y));
    case Op::Mul:
      return numberResult(x * y);
    case Op::Div:
      if (y == 0) return Value::err(ErrorCode::Div0);
      return numberResult(x / y);
    // What remains is the power operator. 0^0 gives #NUM! and 0^-1 gives #DIV/0!, decided before
    // pow is called.
    default:
      if (x == 0 && y == 0) return Value::err(ErrorCode::Num);
      if (x == 0 && y < 0) return Value::err(ErrorCode::Div0);
      return numberResult(std::pow(x, y));
  }
}

// Catching around one pair confines a failure to its own element: {1,"x"}+1 becomes {2,#VALUE!}
// instead of a single error.
Value safely(const Context& ctx, Op op, const Value& a, const Value& b) {
  try {
    return arithmetic(ctx, op, a, b);
  } catch (const CalcError& e) {
    return Value::err(e.code);
  }
}

Value unary(const Context& ctx, Op op, const Value& a) {
  try {
    if (a.isError()) return a;
    const double x = toNumber(ctx, a);
    // Unary plus leaves the number as it is but still coerces, so +"5" is the number 5.
    return Value::num(op == Op::Neg ? -x : op == Op::Percent ? x / 100 : x);
  } catch (const CalcError& e) {
    return Value::err(e.code);
  }
}

// Outside array mode a range of several cells is not a grid; the operators then reduce it to one
// cell through scalarOf.
bool isGrid(const Context& ctx, const Value& v) {
  return v.kind == Kind::Array || (ctx.arrayMode && v.kind == Kind::Reference && !v.ref.single());
}

// Operators over arrays work element by element; a single row or column stretches to the other side.
template <class F>
Value elementwise(const Context& ctx, const Value& a, const Value& b, F f) {
  const Grid ga = gridOf(ctx, a), gb = gridOf(ctx, b);
  const bool aGrid = isGrid(ctx, a), bGrid = isGrid(ctx, b);
  // The result takes the larger extent in each direction, so a 3 by 1 column with a 1 by 2 row
  // gives 3 by 2.
  const uint32_t rows = std::max(aGrid ? ga.rows : 1, bGrid ? gb.rows : 1);
  const uint32_t cols = std::max(aGrid ? ga.cols : 1, bGrid ? gb.cols : 1);
  // The product is taken in size_t, as two 32-bit extents could overflow. The check comes before
  // the reserve, so an oversized result allocates nothing.
  if (size_t(rows) * cols > kMaxArrayValues) return Value::err(ErrorCode::Num);
  std::vector<Value> out;
  out.reserve(size_t(rows) * cols);
  const Value sa = aGrid ? Value() : scalarOf(ctx, a), sb = bGrid ? Value() : scalarOf(ctx, b);
  auto pick = [](const Grid& g, bool grid, const Value& s, uint32_t r, uint32_t c) {
    if (!grid) return s;
    const uint32_t rr = g.rows == 1 ? 0 : r, cc = g.cols == 1 ? 0 : c;
    // Positions that one side lacks become #N/A: three rows plus two rows end in #N/A.
    if (rr >= g.rows || cc >= g.cols) return Value::err(ErrorCode::NA);
    return g.at(rr, cc);
  };
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) out.push_back(f(pick(ga, aGrid, sa, r, c), pick(gb, bGrid, sb, r, c)));
  return makeArray(rows, cols, std::move(out));
}

Value rangeOp(Op op, const Value& a, const Value& b) {
  if (a.isError()) return a;
  if (b.isError()) return b;
  if (a.kind != Kind::Reference || b.kind != Kind::Reference || a.ref.sheet != b.ref.sheet)
    return Value::err(ErrorCode::Value);
  Ref r = a.ref;
  // The range operator takes the smallest block holding both sides, so A1:B2 and C5 give A1:C5.
  if (op == Op::Range) {
    r.r0 = std::min(r.r0, b.ref.r0), r.r1 = std::max(r.r1, b.ref.r1);
    r.c0 = std::min(r.c0, b.ref.c0), r.c1 = std::max(r.c1, b.ref.c1);
    return Value::range(r);
  }
  // The intersection runs from the later start to the earlier end: A1:C3 and B2:D4 share B2:C3. A
  // start past its end means no overlap, which is #NULL!.
  r.r0 = std::max(r.r0, b.ref.r0), r.r1 = std::min(r.r1, b.ref.r1);
  r.c0 = std::max(r.c0, b.ref.c0), r.c1 = std::min(r.c1, b.ref.c1);
  if (r.r0 > r.r1 || r.c0 > r.c1) return Value::err(ErrorCode::Null);
  return Value::range(r);
}

Value binary(Context& ctx, const Node& n) {
  const Value a = evaluate(ctx, ctx.program.kids[n.first]);
  const Value b = evaluate(ctx, ctx.program.kids[n.first + 1]);
  // Must come before any reduction to scalars, since rangeOp needs the references themselves.
  if (n.op == Op::Range || n.op == Op::Intersect) return rangeOp(n.op, a, b);
  if (isGrid(ctx, a) || isGrid(ctx, b))
    return elementwise(ctx, a, b, [&](const Value& x, const Value& y) { return safely(ctx, n.op, x, y); });
  return safely(ctx, n.op, scalarOf(ctx, a), scalarOf(ctx, b));
}

Value arrayConstant(Context& ctx, const Node& n) {
  std::vector<Value> values;
  values.reserve(n.argc);
  for (uint32_t i = 0; i < n.argc; ++i) values.push_back(evaluate(ctx, ctx.program.kids[n.first + i]));
  // A column count of 0 is taken as 1, which keeps the division below defined. Six values in three
  // columns make two rows, filled row by row.
  const uint32_t cols = n.cols ? n.cols : 1;
  return makeArray(n.argc / cols, cols, std::move(values));
}

// Errors thrown while a function reads its arguments stop here, so the enclosing expression sees a
// value and carries on.
Value callFunction(Context& ctx, const Node& n) {
  try {
    Call call{ctx, n};
    return n.function(call);
  } catch (const CalcError& e) {
    return Value::err(e.code);
  }
}

}  // namespace

namespace {

// Declared ahead because evaluate and evaluateNode call each other.
Value evaluateNode(Context& ctx, uint32_t index);

}  // namespace

// Trees deeper than this (a chain of a thousand operators) give #VALUE! rather than the stack.
constexpr int kMaxDepth = 1000;

Value evaluate(Context& ctx, uint32_t index) {
  if (ctx.depth >= kMaxDepth) return Value::err(ErrorCode::Value);
  // The destructor restores the depth on every way out, including a CalcError passing through.
  struct Level {
    int& depth;
    ~Level() { --depth; }
  } level{++ctx.depth};
  return evaluateNode(ctx, index);
}

namespace {

Value evaluateNode(Context& ctx, uint32_t index) {
  const Node& n = ctx.program.nodes[index];
  switch (n.kind) {
    case NodeKind::Number:
      return Value::num(n.number);
    case NodeKind::Text:
      return Value::str(ctx.program.texts[n.text]);
    case NodeKind::Boolean:
      return Value::boolean_(n.boolean);
    case NodeKind::Error:
      return Value::err(n.error);
    case NodeKind::Blank:
      return {};
    case NodeKind::Reference:
      return Value::range(n.ref);
    case NodeKind::Array:
      return arrayConstant(ctx, n);
    case NodeKind::Unary: {
      const Value a = evaluate(ctx, ctx.program.kids[n.first]);
      // The blank second operand counts as one by one, so the result keeps the shape of a.
      if (isGrid(ctx, a))
        return elementwise(ctx, a, Value(), [&](const Value& x, const Value&) { return unary(ctx, n.op, x); });
      return unary(ctx, n.op, scalarOf(ctx, a));
    }
    case NodeKind::Binary:
      return binary(ctx, n);
    case NodeKind::Call:
      // Results are kept by node index, so the map fits one program only. Error results are kept
      // as well.
      if (n.shared && ctx.kept) {
        if (auto it = ctx.kept->find(index); it != ctx.kept->end()) return it->second;
        Value v = callFunction(ctx, n);
        // The map is accessed afresh because the call may itself have added entries, which can
        // invalidate an iterator found earlier.
        ctx.kept->emplace(index, v);
        return v;
      }
      return callFunction(ctx, n);
  }
  return {};
}

}  // namespace

}  // namespace tw::sheet::calc
