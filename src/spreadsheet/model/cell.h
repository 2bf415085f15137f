// One cell's value as code passes it around, and the error values cells may hold. The sheet keeps its
// cells encoded (detail/cell_encoding.h); a Cell is what decoding one gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::sheet {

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

// One cell as code sees it. For a formula cell, `type` and the value are its cached result and
// `formula` is non-zero.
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
static_assert(sizeof(Cell) == 24, "a cell is passed by value");

inline constexpr uint8_t kCellArrayFormula = 0x01;  // formula is the anchor of an array formula

}  // namespace tw::sheet
