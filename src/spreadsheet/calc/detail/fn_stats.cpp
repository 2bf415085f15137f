// Counts, averages and extremes, plain and by criteria.
#include <algorithm>
#include <cmath>
#include <limits>

#include "spreadsheet/calc/detail/criteria.h"
#include "spreadsheet/calc/detail/functions.h"

namespace tw::sheet::calc {

namespace {

// The numbers an aggregate takes: numbers anywhere; booleans and number texts written as arguments.
template <class F>
void numbers(Call& c, F f) {
  c.each(0, [&](const Value& v, bool direct) {
    if (v.isError()) fail(v.error);
    if (v.kind == Kind::Number) f(v.number);
    else if (direct && v.kind != Kind::Blank) f(toNumber(c.ctx, v));
  });
}

Value average(Call& c) {
  double total = 0;
  size_t n = 0;
  numbers(c, [&](double v) { total += v, ++n; });
  if (!n) return Value::err(ErrorCode::Div0);
  return numberResult(total / double(n));
}

Value extreme(Call& c, bool max) {
  double best = max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  bool any = false;
  numbers(c, [&](double v) {
    best = max ? std::max(best, v) : std::min(best, v);
    any = true;
  });
  return Value::num(any ? best : 0);
}
Value min(Call& c) { return extreme(c, false); }
Value max(Call& c) { return extreme(c, true); }

Value count(Call& c) {
  double n = 0;
  c.each(0, [&](const Value& v, bool direct) {
    if (v.kind == Kind::Number) ++n;
    else if (direct && v.kind == Kind::Boolean) ++n;
    else if (direct && v.kind == Kind::Text && parseNumberText(v.text, c.ctx.wb.date1904)) ++n;
  });
  return Value::num(n);
}

Value countA(Call& c) {
  double n = 0;
  c.each(0, [&](const Value& v, bool direct) { n += direct || v.kind != Kind::Blank; });
  return Value::num(n);
}

Value countBlank(Call& c) {
  if (c.size() != 1) fail(ErrorCode::Value);
  const Value v = c.arg(0);
  if (v.kind != Kind::Reference) return Value::err(ErrorCode::Value);
  double filled = 0;
  forEachCell(c.ctx, v.ref, [&](uint32_t, uint32_t, const Value& cell) {
    filled += !(cell.kind == Kind::Text && cell.text.empty());
  });
  const double cells = double(v.ref.r1 - v.ref.r0 + 1) * double(v.ref.c1 - v.ref.c0 + 1);
  return Value::num(cells - filled);
}

Grid rangeArg(Call& c, size_t i) {
  const Value v = c.arg(i);
  if (v.kind != Kind::Reference && v.kind != Kind::Array) fail(ErrorCode::Value);
  return gridOf(c.ctx, v);
}

// A range as big as `like`, from the top-left cell of `v`, as the application sizes sum ranges.
Grid sameShape(const Context& ctx, Value v, const Grid& like) {
  if (v.kind == Kind::Reference) {
    v.ref.r1 = std::min<uint32_t>(v.ref.r0 + like.rows - 1, kMaxRows - 1);
    v.ref.c1 = uint16_t(std::min<uint32_t>(v.ref.c0 + like.cols - 1, kMaxCols - 1));
  }
  return gridOf(ctx, std::move(v));
}

// Visits the cells (row, col in the first range) where every criterion holds.
// The criteria are the pairs of arguments from `firstRange` up to `end`.
template <class F>
void whereMatching(Call& c, size_t firstRange, size_t end, const F& f) {
  const Grid first = rangeArg(c, firstRange);
  std::vector<Grid> ranges;
  std::vector<Criterion> criteria;
  for (size_t i = firstRange; i + 1 < end; i += 2) {
    const Grid g = i == firstRange ? first : rangeArg(c, i);
    if (g.rows != first.rows || g.cols != first.cols) fail(ErrorCode::Value);
    ranges.push_back(g);
    criteria.push_back(makeCriterion(c.ctx, scalarOf(c.ctx, c.arg(i + 1))));
  }
  // Stored cells only, through the first range: a criterion that matches blanks needs every cell.
  const bool blanksMatch = criteria[0].matches(Value());
  auto check = [&](uint32_t r, uint32_t k, const Value& v) {
    if (!criteria[0].matches(v)) return;
    for (size_t j = 1; j < ranges.size(); ++j)
      if (!criteria[j].matches(ranges[j].at(r, k))) return;
    f(r, k);
  };
  if (first.source.kind == Kind::Reference && !blanksMatch) {
    const Ref& ref = first.source.ref;
    forEachCell(c.ctx, ref, [&](uint32_t r, uint32_t k, const Value& v) { check(r - ref.r0, k - ref.c0, v); });
    return;
  }
  const uint32_t rows = first.source.kind == Kind::Reference
                            ? std::min<uint32_t>(first.rows, uint32_t(c.ctx.wb.sheets[first.source.ref.sheet]->rows.size()))
                            : first.rows;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t k = 0; k < first.cols; ++k) check(r, k, first.at(r, k));
}

Value conditional(Call& c, bool isSum, bool isAverage, bool multi) {
  double total = 0, n = 0;
  Grid values;
  const size_t firstRange = multi && (isSum || isAverage) ? 1 : 0;
  if (multi ? (c.size() < firstRange + 2 || (c.size() - firstRange) % 2) : (c.size() < 2 || c.size() > 3))
    fail(ErrorCode::Value);
  if (isSum || isAverage) {
    const Grid first = rangeArg(c, multi ? 1 : 0);
    const size_t at = multi ? 0 : (c.size() == 3 ? 2 : 0);
    const Value source = c.arg(at);
    values = multi ? gridOf(c.ctx, source) : sameShape(c.ctx, source, first);
    if (multi && (values.rows != first.rows || values.cols != first.cols)) fail(ErrorCode::Value);
  }
  auto take = [&](uint32_t r, uint32_t k) {
    if (!isSum && !isAverage) {
      ++n;
      return;
    }
    const Value v = values.at(r, k);
    if (v.isError()) fail(v.error);
    if (v.kind == Kind::Number) total += v.number, ++n;
  };
  whereMatching(c, firstRange, multi ? c.size() : 2, take);
  if (isAverage) return n ? numberResult(total / n) : Value::err(ErrorCode::Div0);
  return numberResult(isSum ? total : n);
}

Value sumIf(Call& c) { return conditional(c, true, false, false); }
Value sumIfs(Call& c) { return conditional(c, true, false, true); }
Value countIf(Call& c) { return conditional(c, false, false, false); }
Value countIfs(Call& c) { return conditional(c, false, false, true); }
Value averageIf(Call& c) { return conditional(c, false, true, false); }
Value averageIfs(Call& c) { return conditional(c, false, true, true); }

Value median(Call& c) {
  std::vector<double> v;
  numbers(c, [&](double x) { v.push_back(x); });
  if (v.empty()) return Value::err(ErrorCode::Num);
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return Value::num(v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2);
}

// The k-th largest or smallest number of the first argument.
Value kth(Call& c, bool largest) {
  if (c.size() != 2) fail(ErrorCode::Value);
  std::vector<double> v;
  const Value list = c.arg(0);
  auto take = [&](const Value& x) {
    if (x.isError()) fail(x.error);
    if (x.kind == Kind::Number) v.push_back(x.number);
  };
  if (list.kind == Kind::Reference) forEachCell(c.ctx, list.ref, [&](uint32_t, uint32_t, const Value& x) { take(x); });
  else if (list.kind == Kind::Array) for (const Value& x : list.array->values) take(x);
  else v.push_back(toNumber(c.ctx, list));
  const double k = std::ceil(c.number(1));
  if (k < 1 || k > double(v.size())) return Value::err(ErrorCode::Num);
  const size_t i = largest ? v.size() - size_t(k) : size_t(k) - 1;
  std::nth_element(v.begin(), v.begin() + ptrdiff_t(i), v.end());
  return Value::num(v[i]);
}
Value large(Call& c) { return kth(c, true); }
Value small(Call& c) { return kth(c, false); }

constexpr FunctionEntry kStatistics[] = {
    {"LARGE", large},      {"SMALL", small},
    {"AVERAGE", average},  {"MIN", min},         {"MAX", max},           {"COUNT", count},
    {"COUNTA", countA},    {"COUNTBLANK", countBlank}, {"SUMIF", sumIf}, {"SUMIFS", sumIfs},
    {"COUNTIF", countIf},  {"COUNTIFS", countIfs}, {"AVERAGEIF", averageIf}, {"AVERAGEIFS", averageIfs},
    {"MEDIAN", median},
};

}  // namespace

std::span<const FunctionEntry> statisticsFunctions() { return kStatistics; }

}  // namespace tw::sheet::calc
