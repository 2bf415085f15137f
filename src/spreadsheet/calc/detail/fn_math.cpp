// Arithmetic functions: sums, rounding, powers.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "spreadsheet/calc/detail/functions.h"

namespace tw::sheet::calc {

namespace {

void needArgs(const Call& c, size_t least, size_t most) {
  if (c.size() < least || c.size() > most) fail(ErrorCode::Value);
}

// The application rounds the decimal it shows, not the binary it holds: 2.675 rounds to 2.68.
double snap15(double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return std::strtod(buf, nullptr);
}

enum class Rounding { Nearest, Up, Down };

double roundTo(double x, double digits, Rounding mode) {
  const int64_t d = wholeNumber(digits);
  if (d > 308 || d < -308) return d > 0 ? x : 0;
  const double p = std::pow(10.0, std::abs(d));
  double scaled = snap15(d >= 0 ? x * p : x / p);
  const double a = std::fabs(scaled);
  double r = mode == Rounding::Nearest ? std::floor(a + 0.5) : mode == Rounding::Up ? std::ceil(a) : std::floor(a);
  r = std::copysign(r, scaled);
  return d >= 0 ? r / p : r * p;
}

Value sum(Call& c) {
  double total = 0;
  c.each(0, [&](const Value& v, bool direct) {
    if (v.kind == Kind::Error) fail(v.error);
    if (v.kind == Kind::Number) total += v.number;
    else if (direct) total += toNumber(c.ctx, v);
  });
  return numberResult(total);
}

Value product(Call& c) {
  double total = 1;
  bool any = false;
  c.each(0, [&](const Value& v, bool direct) {
    if (v.kind == Kind::Error) fail(v.error);
    if (v.kind == Kind::Number) total *= v.number, any = true;
    else if (direct) total *= toNumber(c.ctx, v), any = true;
  });
  return numberResult(any ? total : 0);
}

Value round(Call& c) {
  needArgs(c, 2, 2);
  return numberResult(roundTo(c.number(0), c.number(1), Rounding::Nearest));
}
Value roundUp(Call& c) {
  needArgs(c, 2, 2);
  return numberResult(roundTo(c.number(0), c.number(1), Rounding::Up));
}
Value roundDown(Call& c) {
  needArgs(c, 2, 2);
  return numberResult(roundTo(c.number(0), c.number(1), Rounding::Down));
}
Value trunc(Call& c) {
  needArgs(c, 1, 2);
  return numberResult(roundTo(c.number(0), c.number(1, 0), Rounding::Down));
}
Value int_(Call& c) {
  needArgs(c, 1, 1);
  return numberResult(std::floor(snap15(c.number(0))));
}
Value abs_(Call& c) {
  needArgs(c, 1, 1);
  return Value::num(std::fabs(c.number(0)));
}
Value sign(Call& c) {
  needArgs(c, 1, 1);
  const double x = c.number(0);
  return Value::num(x > 0 ? 1 : x < 0 ? -1 : 0);
}
Value mod(Call& c) {
  needArgs(c, 2, 2);
  const double a = c.number(0), b = c.number(1);
  if (b == 0) return Value::err(ErrorCode::Div0);
  const double q = std::floor(snap15(a / b));
  return numberResult(approxAdd(a, -b * q));
}
Value power(Call& c) {
  needArgs(c, 2, 2);
  const double x = c.number(0), y = c.number(1);
  if (x == 0 && y == 0) return Value::err(ErrorCode::Num);
  if (x == 0 && y < 0) return Value::err(ErrorCode::Div0);
  return numberResult(std::pow(x, y));
}
Value sqrt_(Call& c) {
  needArgs(c, 1, 1);
  const double x = c.number(0);
  if (x < 0) return Value::err(ErrorCode::Num);
  return Value::num(std::sqrt(x));
}
Value pi(Call& c) {
  needArgs(c, 0, 0);
  return Value::num(3.14159265358979323846);
}

// Every argument is an array of one size; texts and blanks count as 0.
Value sumProduct(Call& c) {
  if (c.size() < 1) fail(ErrorCode::Value);
  const bool was = c.ctx.arrayMode;
  c.ctx.arrayMode = true;
  std::vector<Grid> grids;
  try {
    for (size_t i = 0; i < c.size(); ++i) grids.push_back(gridOf(c.ctx, c.arg(i)));
  } catch (...) {
    c.ctx.arrayMode = was;
    throw;
  }
  c.ctx.arrayMode = was;
  for (const Grid& g : grids) {
    if (g.source.isError()) return g.source;
    if (g.rows != grids[0].rows || g.cols != grids[0].cols) return Value::err(ErrorCode::Value);
  }
  // Rows past every sheet's last one hold blanks, whose products are 0.
  uint32_t rows = 0;
  for (const Grid& g : grids) rows = std::max(rows, g.storedRows());
  if (size_t(rows) * grids[0].cols > kMaxArrayValues) return Value::err(ErrorCode::Num);
  std::vector<double> acc(size_t(rows) * grids[0].cols, 1.0);
  for (const Grid& g : grids) {
    size_t k = 0;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t col = 0; col < g.cols; ++col, ++k) {
        const Value v = g.at(r, col);
        if (v.isError()) return v;
        acc[k] *= v.kind == Kind::Number ? v.number : 0;
      }
  }
  double total = 0;
  for (double v : acc) total += v;
  return numberResult(total);
}

// CEILING and FLOOR to a multiple of the significance, which must share the number's sign.
Value toMultiple(Call& c, bool up) {
  needArgs(c, 2, 2);
  const double x = c.number(0), step = c.number(1);
  if (step == 0) return up ? Value::num(0) : Value::err(ErrorCode::Div0);
  if (x > 0 && step < 0) return Value::err(ErrorCode::Num);
  const double q = snap15(x / step);
  const bool away = up == (step > 0 || x < 0);
  return numberResult((away ? std::ceil(std::fabs(q)) : std::floor(std::fabs(q))) * std::fabs(step) * (x < 0 ? -1 : 1));
}
Value ceiling(Call& c) { return toMultiple(c, true); }
Value floor_(Call& c) { return toMultiple(c, false); }

constexpr FunctionEntry kMath[] = {
    {"CEILING", ceiling}, {"FLOOR", floor_},
    {"SUM", sum},         {"PRODUCT", product}, {"ROUND", round},     {"ROUNDUP", roundUp},
    {"ROUNDDOWN", roundDown}, {"TRUNC", trunc}, {"INT", int_},        {"ABS", abs_},
    {"SIGN", sign},       {"MOD", mod},         {"POWER", power},     {"SQRT", sqrt_},
    {"PI", pi},           {"SUMPRODUCT", sumProduct},
};

}  // namespace

std::span<const FunctionEntry> mathFunctions() { return kMath; }

}  // namespace tw::sheet::calc
