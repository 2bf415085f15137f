// What kind of value an argument holds.
#include <cmath>

#include "spreadsheet/calc/detail/functions.h"

namespace tw::sheet::calc {

namespace {

Value kindOf(Call& c) {
  if (c.size() != 1) fail(ErrorCode::Value);
  return scalarOf(c.ctx, c.arg(0));
}

Value isBlank(Call& c) { return Value::boolean_(kindOf(c).kind == Kind::Blank); }
Value isNumber(Call& c) { return Value::boolean_(kindOf(c).kind == Kind::Number); }
Value isText(Call& c) { return Value::boolean_(kindOf(c).kind == Kind::Text); }
Value isNonText(Call& c) { return Value::boolean_(kindOf(c).kind != Kind::Text); }
Value isLogical(Call& c) { return Value::boolean_(kindOf(c).kind == Kind::Boolean); }
Value isError(Call& c) { return Value::boolean_(kindOf(c).isError()); }
Value isNa(Call& c) {
  const Value v = kindOf(c);
  return Value::boolean_(v.isError() && v.error == ErrorCode::NA);
}
Value isErr(Call& c) {
  const Value v = kindOf(c);
  return Value::boolean_(v.isError() && v.error != ErrorCode::NA);
}
Value na(Call& c) {
  if (c.size() != 0) fail(ErrorCode::Value);
  return Value::err(ErrorCode::NA);
}

Value n(Call& c) {
  const Value v = kindOf(c);
  if (v.isError()) return v;
  if (v.kind == Kind::Number) return v;
  return Value::num(v.kind == Kind::Boolean && v.boolean ? 1 : 0);
}
Value t(Call& c) {
  const Value v = kindOf(c);
  if (v.isError()) return v;
  return Value::str(v.kind == Kind::Text ? v.text : std::string());
}
Value parity(Call& c, bool even) {
  const Value v = kindOf(c);
  if (v.isError()) return v;
  const double x = std::trunc(toNumber(c.ctx, v));
  return Value::boolean_((std::fmod(std::fabs(x), 2) == 0) == even);
}
Value isEven(Call& c) { return parity(c, true); }
Value isOdd(Call& c) { return parity(c, false); }

constexpr FunctionEntry kInfo[] = {
    {"N", n}, {"T", t}, {"ISEVEN", isEven}, {"ISODD", isOdd},
    {"ISBLANK", isBlank}, {"ISNUMBER", isNumber},   {"ISTEXT", isText}, {"ISNONTEXT", isNonText},
    {"ISLOGICAL", isLogical}, {"ISERROR", isError}, {"ISNA", isNa},     {"ISERR", isErr},
    {"NA", na},
};

}  // namespace

std::span<const FunctionEntry> infoFunctions() { return kInfo; }

}  // namespace tw::sheet::calc
