#include "spreadsheet/model/tables.h"

#include <algorithm>
#include <cctype>

#include "spreadsheet/model/formula_move.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

// Excel's limit on a table's name.
constexpr size_t kMaxTableName = 255;

template <class Box>
void shiftBox(Box& b, int64_t dRow, int64_t dCol) {
  b.firstRow = uint32_t(int64_t(b.firstRow) + dRow);
  b.lastRow = uint32_t(int64_t(b.lastRow) + dRow);
  b.firstCol = uint32_t(int64_t(b.firstCol) + dCol);
  b.lastCol = uint32_t(int64_t(b.lastCol) + dCol);
}

bool taken(const Workbook& wb, const TableRenames& planned, std::string_view name) {
  if (tableNameTaken(wb, name)) return true;
  return std::any_of(planned.names.begin(), planned.names.end(),
                     [&](const auto& p) { return sameTableName(p.second, name); });
}

// `name` with its trailing number counted on until the name is free in `wb`, among `planned` and
// `reserved` (names that must stay free for tables still to come).
std::string freeName(const Workbook& wb, const TableRenames& planned, const std::vector<std::string>& reserved,
                     const std::string& name) {
  auto busy = [&](std::string_view n) {
    return taken(wb, planned, n) ||
           std::any_of(reserved.begin(), reserved.end(), [&](const std::string& r) { return sameTableName(r, n); });
  };
  std::string_view base = name;
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.remove_suffix(1);
  // A name of digits only (no valid name, but a file may hold one) keeps its first one.
  if (base.empty()) base = std::string_view(name).substr(0, 1);
  for (uint64_t n = 2;; ++n) {
    const std::string suffix = std::to_string(n);
    std::string candidate(base.substr(0, kMaxTableName - suffix.size()));
    candidate += suffix;
    if (!busy(candidate)) return candidate;
  }
}

// The name a table of the source gets in `dst`: its own when free there, or a free one.
void planName(const Workbook& dst, TableRenames& plan, const std::vector<std::string>& reserved,
              const std::string& name) {
  if (plan.find(name)) return;  // two tables of one name are a damaged source: the first one wins
  const bool free = !taken(dst, plan, name);
  plan.names.emplace_back(name, free ? name : freeName(dst, plan, reserved, name));
}

// A table formula (calculated column, custom total) as it reads where the table goes. One that
// cannot come along is dropped: the cells keep their own formulas, the table only its name for them.
void moveTableFormula(std::string& formula, int64_t dRow, int64_t dCol, const TableRenames& names) {
  if (formula.empty()) return;
  TableRenames inside = names;
  inside.unqualified = true;
  const FormulaMap map{[](const SheetPrefix&, const std::optional<Range>&) -> std::optional<SheetPrefix> {
                         return std::nullopt;
                       },
                       [&](std::string_view n, bool table) { return carriedTableName(&inside, n, table); }};
  formula = rewriteFormula(formula, dRow, dCol, map).value_or(std::string());
}

Table carried(const Table& t, int64_t dRow, int64_t dCol, const TableRenames& names) {
  Table c = t;
  if (const std::string* renamed = names.find(t.displayName)) c.name = c.displayName = *renamed;
  if (dRow || dCol) shiftTable(c, dRow, dCol);
  for (TableColumn& col : c.columns) {
    moveTableFormula(col.calculatedFormula, dRow, dCol, names);
    if (col.calculatedFormula.empty()) col.calculatedArray = false;
    moveTableFormula(col.totalsRowFormula, dRow, dCol, names);
    if (col.totalsRowFormula.empty()) col.totalsRowArray = false;
  }
  return c;
}

}  // namespace

const std::string* TableRenames::find(std::string_view from) const {
  for (const auto& [was, now] : names) {
    if (sameTableName(was, from)) return &now;
  }
  return nullptr;
}

std::optional<std::string> carriedTableName(const TableRenames* tables, std::string_view name, bool table) {
  if (!tables) return std::nullopt;
  if (name.empty()) return table && tables->unqualified ? std::optional<std::string>("") : std::nullopt;
  if (const std::string* renamed = tables->find(name)) return *renamed;
  return std::nullopt;
}

Range tableRange(const Table& t) { return Range{t.firstRow, t.firstCol, t.lastRow, t.lastCol}; }

bool sameTableName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool tableNameTaken(const Workbook& wb, std::string_view name) {
  for (const auto& s : wb.sheets) {
    for (const Table& t : s->tables) {
      if (sameTableName(t.displayName, name) || sameTableName(t.name, name)) return true;
    }
  }
  return false;
}

void shiftTable(Table& t, int64_t dRow, int64_t dCol) {
  shiftBox(t, dRow, dCol);
  if (t.autoFilter) shiftBox(*t.autoFilter, dRow, dCol);
  if (t.sortState) {
    shiftBox(*t.sortState, dRow, dCol);
    for (TableSortCondition& c : t.sortState->conditions) shiftBox(c, dRow, dCol);
  }
}

TableRenames planTableNames(const Workbook& src, const Workbook& dst) {
  std::vector<std::string> reserved;
  for (const auto& s : src.sheets) {
    for (const Table& t : s->tables) reserved.push_back(t.displayName);
  }
  TableRenames plan;
  plan.unqualified = true;
  for (const std::string& name : reserved) planName(dst, plan, reserved, name);
  return plan;
}

void copyTables(const Sheet& from, Sheet& to, const Workbook& dst, const TableRenames& names) {
  for (const Table& t : from.tables) {
    to.tables.push_back(carried(t, 0, 0, names));
    // Only a plan gone stale (sheets of another file copied in between) can clash: a name stays unique.
    Table& added = to.tables.back();
    if (tableNameTaken(dst, added.displayName)) added.name = added.displayName = freeName(dst, {}, {}, added.displayName);
  }
}

TableRenames planPastedTables(const Sheet& block, const Range& source, const Workbook& dest) {
  TableRenames plan;
  std::vector<std::string> reserved;
  for (const Table& t : block.tables) {
    if (t.firstRow >= source.firstRow && t.lastRow <= source.lastRow && t.firstCol >= source.firstCol &&
        t.lastCol <= source.lastCol)
      reserved.push_back(t.displayName);
  }
  for (const std::string& name : reserved) planName(dest, plan, reserved, name);
  return plan;
}

void pasteTables(const Sheet& block, const Range& source, int64_t dRow, int64_t dCol, Workbook& wb, Sheet& dest,
                 const TableRenames& names) {
  for (const Table& t : block.tables) {
    const bool inside = t.firstRow >= source.firstRow && t.lastRow <= source.lastRow &&
                        t.firstCol >= source.firstCol && t.lastCol <= source.lastCol;
    if (inside) {
      dest.tables.push_back(carried(t, dRow, dCol, names));
    } else if (t.firstRow <= source.lastRow && source.firstRow <= t.lastRow && t.firstCol <= source.lastCol &&
               source.firstCol <= t.lastCol) {
      wb.warnings.push_back("table \"" + t.displayName + "\" of sheet \"" + block.name +
                            "\" reaches past the cells pasted from that sheet: its cells came without the table");
    }
  }
}

bool inCarriedTable(const Sheet& sheet, const TableRenames& names, uint32_t row, uint32_t col) {
  return std::any_of(sheet.tables.begin(), sheet.tables.end(), [&](const Table& t) {
    return row >= t.firstRow && row <= t.lastRow && col >= t.firstCol && col <= t.lastCol && names.find(t.displayName);
  });
}

}  // namespace tw::sheet
