#include "spreadsheet/calc/recalc.h"

#include <cmath>
#include <set>

#include "spreadsheet/calc/detail/dates.h"
#include "spreadsheet/calc/detail/evaluator.h"
#include "spreadsheet/calc/detail/order.h"
#include "spreadsheet/calc/detail/parser.h"

namespace tw::sheet {

namespace {

using namespace calc;

bool stale(const Workbook& wb, const Cell& c) { return c.formula && (wb.staleResults || c.type == CellType::Empty); }

struct Targets {
  OrderInput input;
  std::vector<Cell> cells;  // as stored, for their style and formula
  std::set<std::string> unsupported;
  size_t volatileTime = 0;  // formulas that read the clock
};

Targets collect(const Workbook& wb, Program& program) {
  Targets t;
  ParseState state{wb, program, {}, {}, {}, {}, 0};
  for (size_t k = 0; k < wb.sheets.size(); ++k) {
    const Sheet& s = *wb.sheets[k];
    if (s.formulas.empty()) continue;
    for (uint32_t r = 0; r < s.rows.size(); ++r) {
      for (const Cell& c : s.cells(r)) {
        if (!stale(wb, c)) continue;
        Parsed p = parseFormula(state, *s.formulaOf(c), uint16_t(k));
        FormulaCell f{r, c.col, uint16_t(k), p.root, (c.flags & kCellArrayFormula) != 0};
        if (f.array) {
          const auto it = s.arrayRanges.find(uint64_t(r) << 16 | c.col);
          if (it != s.arrayRanges.end() && !(it->second == Range{r, c.col, r, c.col})) {
            const Range& a = it->second;
            t.input.spans.emplace_back(Ref{a.firstRow, a.lastRow, uint16_t(a.firstCol), uint16_t(a.lastCol), uint16_t(k)},
                                       uint32_t(t.cells.size()));
          }
        }
        t.input.blocked.push_back(!p.unsupported.empty());
        t.volatileTime += p.volatileTime && p.unsupported.empty();
        t.unsupported.insert(p.unsupported.begin(), p.unsupported.end());
        t.input.cells.push_back(f);
        t.input.refs.push_back(std::move(p.refs));
        t.cells.push_back(c);
      }
    }
  }
  return t;
}

void store(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, Cell c, const Value& v) {
  switch (v.kind) {
    case Kind::Number:
      c.type = std::isfinite(v.number) ? CellType::Number : CellType::Error;
      if (c.type == CellType::Number) c.number = v.number;
      else c.error = ErrorCode::Num;
      break;
    case Kind::Text:
      if (v.text.size() > 32767) {
        c.type = CellType::Error;
        c.error = ErrorCode::Value;
      } else {
        c.type = CellType::String;
        c.text = wb.strings.add(v.text);
      }
      break;
    case Kind::Boolean:
      c.type = CellType::Boolean;
      c.boolean = v.boolean;
      break;
    case Kind::Error:
      c.type = CellType::Error;
      c.error = v.error;
      break;
    default:  // a formula that reads an empty cell shows 0
      c.type = CellType::Number;
      c.number = 0;
      break;
  }
  s.put(row, col, c);
}

// An array formula fills its range; a single value or a single row or column stretches across it.
void storeArray(Workbook& wb, Sheet& s, const Range& range, const Cell& anchor, const Value& v) {
  for (uint32_t r = range.firstRow; r <= range.lastRow; ++r) {
    for (uint32_t c = range.firstCol; c <= range.lastCol; ++c) {
      Value e = v;
      if (v.kind == Kind::Array) {
        const Array& a = *v.array;
        const uint32_t i = a.rows == 1 ? 0 : r - range.firstRow, j = a.cols == 1 ? 0 : c - range.firstCol;
        e = i < a.rows && j < a.cols ? a.at(i, j) : Value::err(ErrorCode::NA);
      }
      Cell cell;
      if (r == range.firstRow && c == range.firstCol) {
        cell = anchor;
      } else if (auto old = s.find(r, c)) {
        cell = *old;
        if (cell.formula) continue;
      }
      store(wb, s, r, c, cell, e);
    }
  }
}

// A formula we cannot compute shows no value rather than the placeholder the file had, over all the
// cells it fills.
void clearResults(Sheet& s, const Range& area, const Cell& anchor) {
  for (uint32_t r = area.firstRow; r <= area.lastRow; ++r) {
    for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) {
      const bool isAnchor = r == area.firstRow && c == area.firstCol;
      std::optional<Cell> cell = isAnchor ? std::optional<Cell>(anchor) : s.find(r, c);
      if (!cell || (cell->formula && !isAnchor)) continue;
      cell->type = CellType::Empty;
      cell->number = 0;
      s.put(r, c, *cell);
    }
  }
}

// An array formula's range of cells, `span`, takes as much of a reference as it covers.
Value evaluateCell(Context& ctx, const FormulaCell& f, const Range& span) {
  ctx.sheet = f.sheet;
  ctx.row = f.row;
  ctx.col = f.col;
  ctx.arrayMode = f.array;
  Value v = evaluate(ctx, f.root);
  if (v.kind == Kind::Reference && (f.array && !v.ref.single())) {
    const Grid g = gridOf(ctx, v);
    const uint32_t rows = std::min(g.rows, span.lastRow - span.firstRow + 1);
    const uint32_t cols = std::min(g.cols, span.lastCol - span.firstCol + 1);
    std::vector<Value> values;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols; ++c) values.push_back(g.at(r, c));
    return makeArray(rows, cols, std::move(values));
  }
  if (v.kind == Kind::Reference || (v.kind == Kind::Array && !f.array)) v = scalarOf(ctx, v);
  return v;
}

// The moment as a reader of the note would write it: local time, to the minute.
std::string momentText(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return buf;
}

void warn(Workbook& wb, const Targets& t, const Order& order, const CalcSummary& sum, std::time_t now) {
  if (sum.notComputed) {
    std::string why;
    for (const std::string& u : t.unsupported) why += (why.empty() ? "" : ", ") + u;
    wb.warnings.push_back(std::to_string(sum.notComputed) + (sum.notComputed == 1 ? " formula" : " formulas") +
                          " not computed (" + why + ")");
  }
  // Their values are the combine's moment, frozen in the output: said, as no cell shows it.
  if (t.volatileTime) {
    wb.warnings.push_back(std::to_string(t.volatileTime) + (t.volatileTime == 1 ? " formula uses" : " formulas use") +
                          " TODAY or NOW, computed for " + momentText(now));
  }
  if (sum.circular) {
    for (size_t i = 0; i < order.circular.size(); ++i) {
      if (!order.circular[i]) continue;
      const FormulaCell& f = t.input.cells[i];
      const std::string where = wb.sheets[f.sheet]->name + "!" + cellToA1(f.row, f.col);
      wb.warnings.push_back("circular reference at " + where + " (" + std::to_string(sum.circular) +
                            (sum.circular == 1 ? " formula" : " formulas") + " depending on their own result): shown as 0");
      break;
    }
  }
}

}  // namespace

bool needsCalculation(const Workbook& wb) {
  for (const auto& s : wb.sheets) {
    if (s->formulas.empty()) continue;
    if (wb.staleResults) return true;
    for (uint32_t r = 0; r < s->rows.size(); ++r)
      for (const Cell& c : s->cells(r))
        if (c.formula && c.type == CellType::Empty) return true;
  }
  return false;
}

CalcSummary calculateFormulas(Workbook& wb, std::time_t now) {
  CalcSummary sum;
  Program program;
  Targets t = collect(wb, program);
  if (t.cells.empty()) {
    wb.staleResults = false;
    return sum;
  }
  const Order order = orderFormulas(t.input);
  std::unordered_map<uint32_t, Value> kept;
  Context ctx{wb, program, serialOfMoment(now, wb.date1904)};
  ctx.kept = &kept;
  for (uint32_t i : order.sequence) {
    const FormulaCell& f = t.input.cells[i];
    Sheet& s = *wb.sheets[f.sheet];
    Cell cell = t.cells[i];
    const auto span = f.array ? s.arrayRanges.find(uint64_t(f.row) << 16 | f.col) : s.arrayRanges.end();
    const Range area = span != s.arrayRanges.end() ? span->second : Range{f.row, f.col, f.row, f.col};
    if (order.blocked[i]) {
      clearResults(s, area, cell);
      ++sum.notComputed;
      continue;
    }
    const Value v = order.circular[i] ? Value::num(0) : evaluateCell(ctx, f, area);
    sum.circular += order.circular[i];
    ++sum.computed;
    if (span != s.arrayRanges.end()) storeArray(wb, s, span->second, cell, v);
    else store(wb, s, f.row, f.col, cell, v.kind == Kind::Array ? v.array->at(0, 0) : v);
  }
  warn(wb, t, order, sum, now);
  wb.staleResults = sum.notComputed > 0;
  return sum;
}

double serialOfMoment(std::time_t moment, bool date1904) {
  std::tm local{};
  localtime_r(&moment, &local);
  const auto day = serialOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date1904);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return day.value_or(0) + seconds / 86400.0;
}

}  // namespace tw::sheet
