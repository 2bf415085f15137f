// Conditions and the functions that choose by them. Only the branch chosen is evaluated.
#include "spreadsheet/calc/detail/functions.h"

namespace tw::sheet::calc {

namespace {

// A branch left empty, IF(A1,,1), gives 0.
Value branch(Call& c, size_t i) { return c.missing(i) ? Value::num(0) : c.arg(i); }

Value if_(Call& c) {
  if (c.size() < 1 || c.size() > 3) fail(ErrorCode::Value);
  const Value cond = scalarOf(c.ctx, c.arg(0));
  if (cond.isError()) return cond;
  if (toBoolean(cond)) return c.size() < 2 ? Value::boolean_(true) : branch(c, 1);
  return c.size() < 3 ? Value::boolean_(false) : branch(c, 2);
}

Value ifs(Call& c) {
  if (c.size() < 2 || c.size() % 2) fail(ErrorCode::Value);
  for (size_t i = 0; i < c.size(); i += 2) {
    if (c.boolean(i)) return branch(c, i + 1);
  }
  return Value::err(ErrorCode::NA);
}

Value ifError(Call& c) {
  if (c.size() != 2) fail(ErrorCode::Value);
  const Value v = scalarOf(c.ctx, c.arg(0));
  return v.isError() ? branch(c, 1) : v;
}

Value ifNa(Call& c) {
  if (c.size() != 2) fail(ErrorCode::Value);
  const Value v = scalarOf(c.ctx, c.arg(0));
  return v.isError() && v.error == ErrorCode::NA ? branch(c, 1) : v;
}

// The truth values of all arguments; texts in ranges are passed over, written ones are an error.
template <class F>
Value truths(Call& c, F combine) {
  int count = 0, trues = 0;
  c.each(0, [&](const Value& v, bool direct) {
    if (v.isError()) fail(v.error);
    if (v.kind == Kind::Text && !direct) return;
    if (v.kind == Kind::Blank) return;
    ++count;
    trues += toBoolean(v);
  });
  if (!count) return Value::err(ErrorCode::Value);
  return Value::boolean_(combine(count, trues));
}

Value and_(Call& c) {
  return truths(c, [](int n, int t) { return n == t; });
}
Value or_(Call& c) {
  return truths(c, [](int, int t) { return t > 0; });
}
Value xor_(Call& c) {
  return truths(c, [](int, int t) { return t % 2 == 1; });
}
Value not_(Call& c) {
  if (c.size() != 1) fail(ErrorCode::Value);
  return Value::boolean_(!c.boolean(0));
}
Value true_(Call&) { return Value::boolean_(true); }
Value false_(Call&) { return Value::boolean_(false); }

constexpr FunctionEntry kLogical[] = {
    {"IF", if_},   {"IFS", ifs},   {"IFERROR", ifError}, {"IFNA", ifNa},   {"AND", and_},
    {"OR", or_},   {"XOR", xor_},  {"NOT", not_},        {"TRUE", true_},  {"FALSE", false_},
};

}  // namespace

std::span<const FunctionEntry> logicalFunctions() { return kLogical; }

}  // namespace tw::sheet::calc
