// The in-memory workbook model of the spreadsheet engine. Plain structs; the operations on them live
// in their own files (sheet_ops.h, csv_reader.h, xlsx_writer.h, ...).
//
// Cells are stored row by row, each row a vector sorted by column, and a cell is 24 bytes, so that a
// sheet of 10 million cells stays well under 1 GB. Texts live once per workbook in a string pool,
// styles once per workbook in a style table; cells refer to both by index.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::sheet {

// The grid of a modern workbook.
inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxCols = 16384;
inline constexpr size_t kMaxSheetNameLength = 31;

// Every failure of the engine that the user should read: opening, reading, writing, limits.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class CellType : uint8_t { Empty, Number, String, Boolean, Error };

// Error values as the file formats code them (the BIFF codes).
enum class ErrorCode : uint8_t {
  Null = 0x00,   // #NULL!
  Div0 = 0x07,   // #DIV/0!
  Value = 0x0F,  // #VALUE!
  Ref = 0x17,    // #REF!
  Name = 0x1D,   // #NAME?
  Num = 0x24,    // #NUM!
  NA = 0x2A,     // #N/A
  GettingData = 0x2B,
};
std::string_view errorText(ErrorCode code);
std::optional<ErrorCode> errorFromText(std::string_view text);

// One cell. For a formula cell, `type` and the value are its cached result and `formula` is non-zero.
struct Cell {
  uint16_t col = 0;        // 0-based column
  CellType type = CellType::Empty;
  uint8_t flags = 0;       // kCellArrayFormula ...
  uint32_t style = 0;      // index into Workbook::styles; 0 is the default style
  uint32_t formula = 0;    // 1-based index into Sheet::formulas; 0: no formula
  union {
    double number;         // Number
    uint32_t text;         // String: index into Workbook::strings
    bool boolean;          // Boolean
    ErrorCode error;       // Error
  };
  Cell() : number(0) {}
};
static_assert(sizeof(Cell) == 24, "a cell must stay compact");

inline constexpr uint8_t kCellArrayFormula = 0x01;  // formula is the anchor of an array formula

// A rectangle of cells, 0-based and inclusive.
struct Range {
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
  bool operator==(const Range&) const = default;
};
std::string rangeToA1(const Range& r);  // "A1:B2", or "A1" for one cell
std::string cellToA1(uint32_t row, uint32_t col);
std::string columnLetters(uint32_t col);  // 0 -> "A"
// Parses "B12" / "$B$12" into a 0-based row and column; nothing when it is not a cell address.
std::optional<std::pair<uint32_t, uint32_t>> parseA1(std::string_view address);
std::optional<Range> parseRangeA1(std::string_view ref);

// ---- styles -------------------------------------------------------------------------------------

// Colours are ARGB; 0 means automatic / not set.
struct Font {
  std::string name = "Calibri";
  double size = 11;
  bool bold = false, italic = false, strike = false;
  uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 single accounting, 4 double accounting
  uint8_t script = 0;     // 0 normal, 1 superscript, 2 subscript
  uint32_t color = 0;
  bool operator==(const Font&) const = default;
};

struct Fill {
  uint8_t pattern = 0;  // 0 none, 1 solid, 2.. the other pattern types in OOXML order
  uint32_t fgColor = 0, bgColor = 0;
  bool operator==(const Fill&) const = default;
};

struct BorderLine {
  uint8_t style = 0;  // 0 none, 1 thin, 2 medium, 3 dashed, 4 dotted, 5 thick, 6 double, ... (OOXML order)
  uint32_t color = 0;
  bool operator==(const BorderLine&) const = default;
};
struct Border {
  BorderLine left, right, top, bottom, diagonal;
  bool diagonalUp = false, diagonalDown = false;
  bool operator==(const Border&) const = default;
};

struct Alignment {
  uint8_t horizontal = 0;  // 0 general, 1 left, 2 center, 3 right, 4 fill, 5 justify, 6 centerContinuous, 7 distributed
  uint8_t vertical = 2;    // 0 top, 1 center, 2 bottom, 3 justify, 4 distributed
  bool wrap = false, shrink = false;
  int16_t rotation = 0;    // 0..180, or 255 for vertical text
  uint8_t indent = 0;
  bool operator==(const Alignment&) const = default;
};

struct Style {
  std::string numberFormat = "General";  // the format code, never an id
  Font font;
  Fill fill;
  Border border;
  Alignment alignment;
  bool locked = true, hidden = false;
  bool operator==(const Style&) const = default;
};

// ---- sheets and workbooks -------------------------------------------------------------------------

enum class SheetState : uint8_t { Visible, Hidden, VeryHidden };

struct Row {
  std::vector<Cell> cells;          // sorted by column
  double height = 0;                // points; 0: default height
  bool hidden = false;
  uint32_t style = 0;               // style of the whole row, 0: none
};

struct ColumnInfo {
  double width = 0;                 // in characters, as the formats store it; 0: default width
  bool hidden = false;
  uint32_t style = 0;
};

struct Sheet {
  std::string name;
  SheetState state = SheetState::Visible;
  std::vector<Row> rows;                       // index = 0-based row; may be shorter than the last used row
  std::map<uint32_t, ColumnInfo> columns;      // by 0-based column
  std::vector<Range> merges;
  std::vector<std::string> formulas;           // formula texts without "=", referenced by Cell::formula
  std::unordered_map<uint64_t, Range> arrayRanges;  // array-formula anchor (row << 16 | col) -> its range
  double defaultRowHeight = 0;                 // 0: the format's default
  double defaultColumnWidth = 0;

  // Finds a cell; nullptr when the cell holds nothing.
  const Cell* find(uint32_t row, uint32_t col) const;
  // The cell at (row, col), created when missing (keeps the row sorted).
  Cell& at(uint32_t row, uint32_t col);
  // Fast path for readers that add cells in row-major order; falls back to at() otherwise.
  Cell& append(uint32_t row, uint32_t col);
  uint32_t addFormula(std::string text);       // returns the index for Cell::formula
  const std::string* formulaOf(const Cell& c) const {
    return c.formula ? &formulas[c.formula - 1] : nullptr;
  }
  size_t cellCount() const;
};

// Texts of a workbook, each kept once: cells refer to them by index. A text is followed by a NUL in
// memory, so get(i).data() may go to C interfaces. Texts live in large blocks and are found again
// through an open-addressing table, so adding one costs no allocation of its own.
class StringPool {
 public:
  StringPool() = default;
  StringPool(StringPool&& other) noexcept { *this = std::move(other); }
  StringPool& operator=(StringPool&& other) noexcept;

  uint32_t add(std::string_view text);
  // Adds without looking for an equal text first: for copies from another pool, whose texts are
  // already distinct. A text may then be held twice, which costs memory but never changes a value.
  uint32_t append(std::string_view text);
  std::string_view get(uint32_t index) const { return {entries_[index].data, entries_[index].size}; }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    const char* data;
    uint32_t size;
    uint32_t hash;
  };
  const char* store(std::string_view text);
  void grow();

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 is a free slot; the size is a power of two
  size_t indexed_ = 0;           // entries [0, indexed_) are in slots_
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // room left in the last block
  size_t left_ = 0;
};

struct Workbook;

// Holds on to a workbook for readers that may outlive it (the engine's clipboard): while the workbook
// lives, `live` points at it; when it goes, its content moves into `kept` instead of being freed.
struct WorkbookKeeper {
  const Workbook* live = nullptr;
  std::unique_ptr<Workbook> kept;  // made empty in advance, so that the hand-over cannot fail
  const Workbook& book() const;
};

// Where a workbook came from; the dump and the command-line tool report it.
enum class FileFormat : uint8_t { None, Csv, Xlsx, Xls };

struct Workbook {
  std::vector<std::unique_ptr<Sheet>> sheets;  // stable addresses: callers hold Sheet&
  StringPool strings;
  std::vector<Style> styles{Style{}};           // index 0 is the default style
  bool date1904 = false;                        // serials of this workbook count from 1904
  FileFormat format = FileFormat::None;
  std::string path;                             // the file it was opened from, empty when new
  std::vector<std::string> warnings;            // things skipped while reading (chart sheets ...)

  uint32_t addStyle(const Style& style);        // interns: an equal style gets the same index
  Sheet& addSheet(std::string name);
  Sheet* findSheet(std::string_view name);

  Workbook() = default;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();  // hands the content to a keeper that still needs it
  // The keeper of this workbook, made on first use.
  std::shared_ptr<WorkbookKeeper> keeper() const;

 private:
  std::unordered_map<size_t, std::vector<uint32_t>> styleIndex_;
  mutable std::weak_ptr<WorkbookKeeper> keeper_;
};

// Convenience for readers, writers and tests.
void setNumber(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, double v, uint32_t style = 0);
void setString(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, std::string_view v, uint32_t style = 0);
void setBoolean(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, bool v, uint32_t style = 0);
void setError(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, ErrorCode v, uint32_t style = 0);

}  // namespace tw::sheet
