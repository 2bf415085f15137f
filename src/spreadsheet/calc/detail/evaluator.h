// Evaluating a parsed formula against the workbook's cells, and what functions use to read their
// arguments. A coercion that fails throws CalcError, which the call it happened in turns into its
// error value: functions are written for the values they expect.
#pragma once

#include <functional>
#include <span>
#include <unordered_map>

#include "spreadsheet/calc/detail/value.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet::calc {

struct CalcError {
  ErrorCode code;
};
[[noreturn]] inline void fail(ErrorCode code) { throw CalcError{code}; }

struct Context {
  const Workbook& wb;
  const Program& program;
  double now = 0;          // serial of the moment TODAY and NOW give
  uint16_t sheet = 0;      // the cell being computed
  uint32_t row = 0;
  uint16_t col = 0;
  bool arrayMode = false;  // operators on ranges work cell by cell instead of intersecting
  std::unordered_map<uint32_t, Value>* kept = nullptr;  // values of shared calls, by node
  int depth = 0;           // of evaluate() calls in progress: names inside names can go deep
};

Value evaluate(Context& ctx, uint32_t node);
// The value of a stored cell: blank where nothing is stored.
Value cellValue(const Context& ctx, uint16_t sheet, uint32_t row, uint32_t col);
// Calls `f(row, col, value)` for every stored cell of `ref` that holds a value, row by row.
void forEachCell(const Context& ctx, const Ref& ref, const std::function<void(uint32_t, uint32_t, const Value&)>& f);
// A reference or array as a grid of values (blanks included), for functions that index into it.
struct Grid {
  const Context* ctx = nullptr;
  Value source;
  uint32_t rows = 1, cols = 1;
  Value at(uint32_t r, uint32_t c) const;
  // Rows that may hold anything: past the sheet's last row a reference reads only blanks.
  uint32_t storedRows() const;
};
// The most values an array may have: a whole sheet's worth is refused rather than allocated.
inline constexpr size_t kMaxArrayValues = size_t(1) << 20;  // one whole column
Grid gridOf(const Context& ctx, Value v);
// One value out of a reference (the cell in the formula's row or column) or array (its first).
Value scalarOf(const Context& ctx, const Value& v);

// The arguments of one function call, evaluated when asked for.
struct Call {
  Context& ctx;
  const Node& node;
  size_t size() const { return node.argc; }
  bool missing(size_t i) const;  // an empty argument: f(1,,2)
  Value arg(size_t i);           // references stay references
  Value scalar(size_t i);        // one plain value; an error value is thrown
  double number(size_t i);
  double number(size_t i, double fallback) { return i < size() && !missing(i) ? number(i) : fallback; }
  std::string text(size_t i);
  bool boolean(size_t i);
  // Every value of every argument from `from` on, as aggregates see them; `direct` says whether it
  // was written as an argument itself rather than reached through a reference or array.
  void each(size_t from, const std::function<void(const Value&, bool direct)>& f);
};

// A number as an integer argument (a position, a count, a mode): truncated, and held within what an
// int can take so that a huge one stays huge instead of undefined.
int64_t wholeNumber(double v);

// Coercions of one plain value, throwing CalcError where the value cannot be one.
double toNumber(const Context& ctx, const Value& v);
std::string toText(const Value& v);
bool toBoolean(const Value& v);

}  // namespace tw::sheet::calc
