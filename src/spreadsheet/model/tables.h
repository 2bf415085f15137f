// Tables (list objects) of a sheet: a named range with a header row, columns, an optional totals row,
// a filter and a style, and what a copy or a paste of their sheet does to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::sheet {

struct Range;
struct Sheet;
struct Workbook;

// An attribute as the file gave it, for settings the engine carries without acting on them.
struct XmlAttribute {
  std::string name, value;
  bool operator==(const XmlAttribute&) const = default;
};

struct TableFilterColumn {
  uint32_t colId = 0;                // 0-based, within the filter's range
  std::vector<XmlAttribute> attrs;   // hiddenButton, showButton
  std::string content;               // the criteria (filters, customFilters, top10 ...) as XML
};

struct TableAutoFilter {
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
  std::vector<TableFilterColumn> columns;
};

struct TableSortCondition {
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
  std::vector<XmlAttribute> attrs;   // descending, sortBy, customList, dxfId, iconSet, iconId
};

struct TableSortState {
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
  std::vector<XmlAttribute> attrs;   // columnSort, caseSensitive, sortMethod
  std::vector<TableSortCondition> conditions;
};

struct TableColumn {
  uint32_t id = 0;
  std::string name;                  // the text its header cell shows
  std::string calculatedFormula;     // without "="; empty: not a calculated column
  bool calculatedArray = false;
  std::string totalsRowFunction;     // "sum", "average", ..., "custom"; empty: none
  std::string totalsRowLabel;
  std::string totalsRowFormula;      // the "custom" function's formula
  bool totalsRowArray = false;
  // Differential formats, by index into the source workbook's list of them.
  std::optional<uint32_t> headerDxf, dataDxf, totalsDxf;
  std::vector<XmlAttribute> attrs;   // uniqueName, queryTableFieldId, cell style names
};

struct TableStyleInfo {
  std::string name;                  // empty: the table has no style
  bool showFirstColumn = false, showLastColumn = false, showRowStripes = false, showColumnStripes = false;
};

struct Table {
  uint32_t id = 0;                   // as read; the writer numbers tables afresh
  std::string name, displayName;     // formulas use displayName
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;  // 0-based, inclusive, header and totals included
  uint32_t headerRowCount = 1, totalsRowCount = 0;
  bool totalsRowShown = true;
  std::optional<TableAutoFilter> autoFilter;
  std::optional<TableSortState> sortState;
  std::vector<TableColumn> columns;
  std::optional<TableStyleInfo> style;
  std::optional<uint32_t> headerDxf, dataDxf, totalsDxf, headerBorderDxf, tableBorderDxf, totalsBorderDxf;
  std::vector<XmlAttribute> attrs;   // comment, insertRow, published, tableType ...
};

// Tables that come along with moved formulas: each by its name where the formula was (compared
// regardless of case) and the name it has where the formula goes.
struct TableRenames {
  std::vector<std::pair<std::string, std::string>> names;
  // The formula's cell lies inside a table that comes along, so that references without a table
  // name ("[@Price]", "[[#Totals],[Price]]") still mean that table.
  bool unqualified = false;
  const std::string* find(std::string_view from) const;
};
// A table's name in a formula as it reads where `tables` went (the formula map's question): `table`
// when a structured reference follows, `name` empty for one that names no table. Nothing where it is
// not a table that came along.
std::optional<std::string> carriedTableName(const TableRenames* tables, std::string_view name, bool table);

Range tableRange(const Table& t);
// Whether two table names are the same name (names ignore case).
bool sameTableName(std::string_view a, std::string_view b);
// Whether `name` is the name of a table anywhere in `wb`.
bool tableNameTaken(const Workbook& wb, std::string_view name);

// Moves a table and every range it holds by (dRow, dCol); the caller makes sure it stays on the grid.
void shiftTable(Table& t, int64_t dRow, int64_t dCol);

// The names the tables of `src` take when its sheets are copied into `dst`, planned once for a run of
// copies of all its sheets, so that a formula on one sheet can follow a table of another; every table
// comes along, so references that name no table stay live too. A name taken in `dst` becomes the name
// with its trailing number replaced by the next free one ("Table1" -> "Table2", "Sales" -> "Sales2"),
// as Excel names a copied table; the names of `src`'s own tables are never handed out, so that none
// of them has to give way later.
TableRenames planTableNames(const Workbook& src, const Workbook& dst);
// Copies the tables of `from` into `to` under their planned names, their formulas following renames.
// `dst` is the workbook `to` goes into (not holding it yet).
void copyTables(const Sheet& from, Sheet& to, const Workbook& dst, const TableRenames& names);

// The tables of `block` lying wholly inside `source` that a paste at offset (dRow, dCol) carries into
// `dest`'s workbook, with the names they take there. A table that crosses the edge of the source stays
// behind: a part of a table is no table.
TableRenames planPastedTables(const Sheet& block, const Range& source, const Workbook& dest);
// A table that crosses the source's edge is told of in `wb`'s warnings.
void pasteTables(const Sheet& block, const Range& source, int64_t dRow, int64_t dCol, Workbook& wb, Sheet& dest,
                 const TableRenames& names);

// Whether (row, col) lies in one of `sheet`'s tables whose name `names` maps: a formula there may use
// references without a table name ([@Column]).
bool inCarriedTable(const Sheet& sheet, const TableRenames& names, uint32_t row, uint32_t col);

}  // namespace tw::sheet
